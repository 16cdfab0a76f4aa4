// Times as the desktop reads them from the engine and saved records.
#pragma once

#include <optional>
#include <string_view>

namespace model {

// An RFC 3339 date and time ("2024-05-01T10:20:30.5Z", "...+02:00") as
// milliseconds since 1970; none when malformed (bad digits, out-of-range
// fields, a missing offset).
std::optional<double> parse_rfc3339_ms(std::string_view text);

}  // namespace model
