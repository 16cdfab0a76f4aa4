/*
 * Looks up keys in /etc/os-release, which is read again, up to 64 KiB, on each lookup. The system
 * name falls back to "linux". The version joins "linux", VERSION_ID and the uname kernel release,
 * leaving out whichever of the last two is unknown.
 */
#include "report/system_name.h"

#include <sys/utsname.h>

#include "common/whole_file.h"
#include "report/text.h"

namespace report {

namespace {

// The size limit of /etc/os-release.
constexpr std::uint64_t kMaxOsReleaseBytes = 64 * 1024;

std::optional<std::string> os_release(std::string_view key) {
    auto text = pv::read_whole_file("/etc/os-release", kMaxOsReleaseBytes);
    if (!text.ok()) return std::nullopt;
    return os_release_value(*text, key);
}

}  // namespace

std::optional<std::string> os_release_value(std::string_view text, std::string_view key) {
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        std::string_view line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
        // The key must be followed directly by "=". With key "ID", the line "ID_LIKE=debian" is
        // skipped because byte 2 is "_".
        if (!line.starts_with(key) || line.size() <= key.size() || line[key.size()] != '=') continue;
        std::string_view value = trim_white(line.substr(key.size() + 1));
        // Quotes are removed only when the value begins and ends with the same quote character. So
        // "\"Debian 12\"" gives Debian 12, and a lone leading quote stays.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        // The first line with the key decides the result. When its value is empty, none is
        // returned and later lines with the same key are not looked at.
        if (value.empty()) return std::nullopt;
        return std::string(value);
    }
    return std::nullopt;
}

std::string system_name() { return os_release("PRETTY_NAME").value_or("linux"); }

std::string system_version() {
    std::string out = "linux";
    if (auto version = os_release("VERSION_ID")) out += " " + *version;
    utsname u{};
    if (::uname(&u) == 0 && u.release[0] != '\0') out += std::string(" (") + u.release + ")";
    return std::string(trim_white(out));
}

}  // namespace report
