/*
 * Converts between RFC 3339 text and times counted from 1970 in UTC. Parsing reads fixed-position
 * fields with field_at, turns the date into days by days_from_civil and applies any numeric
 * offset. Formatting splits seconds into whole days and the second of the day by floor division,
 * so times before 1970 land on the right day, then civil_from_days and format_seconds build the
 * text. Millisecond times lose their fraction on output; nanosecond times keep it with trailing
 * zeros trimmed.
 */
#include "model/time_text.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>

namespace model {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A field of two bytes: two digits, or "+"/"-" and one digit. The year's four
// bytes: four digits, or a sign and three.
std::optional<std::int64_t> field_at(std::string_view text, std::size_t at, std::size_t len) {
    // A sign takes one of the field's bytes: "-5" reads as -5, and a year "-001" as -1.
    if (at + len > text.size()) return std::nullopt;
    std::string_view f = text.substr(at, len);
    bool negative = false;
    if (f[0] == '+' || f[0] == '-') {
        negative = f[0] == '-';
        f.remove_prefix(1);
    }
    std::int64_t n = 0;
    for (char c : f) {
        if (!is_digit(c)) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    return negative ? -n : n;
}

// Division and remainder rounded toward negative infinity (b > 0); the
// remainder is in [0, b). Neither overflows at the ends of the range.
std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    // For -1 and 86400 the division truncates to 0 with remainder -1, so q steps down to -1;
    // floor_mod gives 86399 for the same pair.
    std::int64_t q = a / b;
    if (a % b < 0) --q;
    return q;
}
std::int64_t floor_mod(std::int64_t a, std::int64_t b) {
    std::int64_t r = a % b;
    return r < 0 ? r + b : r;
}

struct Civil {
    std::int64_t year;
    unsigned month;
    unsigned day;
};

// The inverse of days_from_civil.
Civil civil_from_days(std::int64_t days) {
    // Counts days from the March that starts the era. Tracing day 0: z 719468, era 4, doe 135080,
    // yoe 369, doy 306, mp 10, day 1, month 1, year 369 + 1600 + 1 = 1970.
    std::int64_t z = days + 719468;
    std::int64_t era = floor_div(z, 146097);
    std::int64_t doe = z - era * 146097;                                       // [0, 146096]
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;  // [0, 399]
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);                // [0, 365]
    std::int64_t mp = (5 * doy + 2) / 153;                                     // [0, 11]
    auto day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
    auto month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
    std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    return {year, month, day};
}

// The date and time of whole seconds, without the closing "Z".
std::string format_seconds(std::int64_t secs) {
    // Floor division keeps sod in [0, 86399]: second -1 gives day -1 and 23:59:59.
    std::int64_t days = floor_div(secs, 86400);
    std::int64_t sod = floor_mod(secs, 86400);
    Civil c = civil_from_days(days);
    char buf[64];
    // A year below zero prints with its sign within the four places, such as "-001".
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld", static_cast<long long>(c.year),
                  c.month, c.day, static_cast<long long>(sod / 3600), static_cast<long long>(sod / 60 % 60),
                  static_cast<long long>(sod % 60));
    return buf;
}

}  // namespace

std::int64_t days_from_civil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Months are counted from March: (1 + 9) % 12 makes January 10, and floor_div keeps the era
    // right for years below zero.
    if (month <= 2) year -= 1;
    std::int64_t era = floor_div(year, 400);
    std::int64_t yoe = year - era * 400;
    std::int64_t doy = (153 * ((month + 9) % 12) + 2) / 5 + day - 1;
    std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

std::optional<double> parse_rfc3339_ms(std::string_view text) {
    // Fields are read by position only; the separators between them are not checked.
    if (text.size() < 19) return std::nullopt;
    auto year = field_at(text, 0, 4);
    auto month = field_at(text, 5, 2);
    auto day = field_at(text, 8, 2);
    auto hour = field_at(text, 11, 2);
    auto minute = field_at(text, 14, 2);
    auto second = field_at(text, 17, 2);
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    // Only month and day ranges are checked here; days_from_civil counts a day past the month's
    // end on into the next, so 2023-02-30 gives the day of 2023-03-02.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31) return std::nullopt;

    double fraction = 0;
    std::size_t at = 19;
    // The digits after '.' are parsed as "0." plus those digits; a dot with none after it leaves
    // the fraction at 0 and `at` just past the dot.
    if (text.size() > 19 && text[19] == '.') {
        std::size_t end = 20;
        while (end < text.size() && is_digit(text[end])) ++end;
        if (end > 20) {
            std::string digits = "0.";
            digits.append(text.substr(20, end - 20));
            double f = 0;
            auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), f);
            if (ec == std::errc() && ptr == digits.data() + digits.size()) fraction = f;
        }
        at = end;
    }

    std::int64_t seconds =
        days_from_civil(*year, *month, *day) * 86400 + *hour * 3600 + *minute * 60 + *second;
    // An offset is applied only when a sign has at least five bytes after it; "Z", no suffix or
    // any other tail reads as UTC. "1970-01-01T02:00:00+02:00" gives 7200 - 7200 = 0.
    if (at < text.size() && (text[at] == '+' || text[at] == '-') && text.size() - at - 1 >= 5) {
        auto oh = field_at(text, at + 1, 2);
        auto om = field_at(text, at + 4, 2);
        if (!oh || !om) return std::nullopt;
        std::int64_t offset = *oh * 3600 + *om * 60;
        seconds += text[at] == '+' ? -offset : offset;
    }
    return (static_cast<double>(seconds) + fraction) * 1000.0;
}

std::string format_rfc3339_utc(double ms) {
    std::int64_t secs = 0;
    // NaN formats as the epoch, "1970-01-01T00:00:00Z", and seconds outside the int64 range clamp
    // to its ends.
    if (!std::isnan(ms)) {
        // Flooring drops the fraction toward the past: 1500 gives second 1, and -1 gives second
        // -1, "1969-12-31T23:59:59Z".
        double s = std::floor(ms / 1000.0);
        if (s >= 9223372036854775808.0) {
            secs = std::numeric_limits<std::int64_t>::max();
        } else if (s <= -9223372036854775808.0) {
            secs = std::numeric_limits<std::int64_t>::min();
        } else {
            secs = static_cast<std::int64_t>(s);
        }
    }
    return format_seconds(secs) + "Z";
}

std::string format_rfc3339_utc_nanos(std::int64_t nanos) {
    // For 1'500'000'000: secs 1, frac 500000000, ".500000000" trimmed to ".5", giving
    // "1970-01-01T00:00:01.5Z"; -1 gives "1969-12-31T23:59:59.999999999Z".
    std::int64_t secs = floor_div(nanos, 1'000'000'000);
    auto frac = static_cast<std::uint32_t>(floor_mod(nanos, 1'000'000'000));
    std::string out = format_seconds(secs);
    // A whole second prints no fraction at all.
    if (frac != 0) {
        char buf[16];
        std::snprintf(buf, sizeof buf, ".%09u", frac);
        std::string f = buf;
        while (f.back() == '0') f.pop_back();
        out += f;
    }
    return out + "Z";
}

std::string rfc3339_now() {
    // System wall-clock time, so later calls can go back if the system clock is set back.
    auto now = std::chrono::system_clock::now().time_since_epoch();
    return format_rfc3339_utc_nanos(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}

}  // namespace model
