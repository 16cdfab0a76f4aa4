// The desktop's time texts. Times are 64-bit float milliseconds since
// 1970-01-01T00:00:00Z (fractions and times before 1970 allowed), in the
// proleptic Gregorian calendar without leap seconds.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model {

// Reads an RFC 3339 style time by fixed byte positions, tolerantly:
//   bytes 0-3 year (four digits, or a sign and three), 5-6 month (1-12),
//   8-9 day (1-31, not checked against the month), 11-12 hour, 14-15 minute,
//   17-18 second (two digits, or a sign and one; hours, minutes and seconds
//   are not range-checked and simply add up). The bytes between the fields
//   may be any one-byte character. Then an optional "." and digits (the
//   fraction of the second), then an offset "+hh?mm" / "-hh?mm" when a sign
//   has at least five bytes after it; anything else there means UTC and the
//   rest is ignored. None when the text is shorter than 19 bytes or a field
//   is malformed or out of range.
std::optional<double> parse_rfc3339_ms(std::string_view text);

// Days from 1970-01-01 to the date, negative before it. `month` is 1-12; a
// day past the month's end runs on into the next month.
std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day);

// "YYYY-MM-DDTHH:MM:SSZ" of the whole second at or before `ms` (never
// rounded up). NaN gives the epoch; values past the signed 64-bit range of
// seconds are held at its ends. The year has at least four characters, a
// minus sign counting as one ("-001"), and more digits when it needs them.
std::string format_rfc3339_utc(double ms);

// "YYYY-MM-DDTHH:MM:SS[.fraction]Z" for nanoseconds since the epoch: the
// fraction appears only when it is not zero, with its trailing zeros dropped
// (the times of an Ask task link).
std::string format_rfc3339_utc_nanos(std::int64_t nanos);

// The current UTC time in that form.
std::string rfc3339_now();

}  // namespace model
