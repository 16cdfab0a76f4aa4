// What the report says of the operating system: the long name for the
// report's System line and the version for the stored row, both from
// /etc/os-release and the kernel.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace report {

// The value of `key` in os-release text ("KEY=value" lines, the value
// possibly in double or single quotes); none when absent.
std::optional<std::string> os_release_value(std::string_view text, std::string_view key);

// PRETTY_NAME of /etc/os-release, or "linux" when it cannot be read.
std::string system_name();

// "linux", a blank, VERSION_ID of /etc/os-release and the kernel release in
// parentheses ("linux 12 (6.1.0-18-amd64)"); what is unknown is left out,
// so "linux" alone when neither is known.
std::string system_version();

}  // namespace report
