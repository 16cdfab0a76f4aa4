// [SECTION] Calendar arithmetic
// [SECTION] format_epoch_ms
// [SECTION] parse_epoch_ms
// [SECTION] clip_chars
#include "model/time.h"

#include "common/utf8.h"

namespace model {
namespace {

// -----------------------------------------------------------------------------
// [SECTION] Calendar arithmetic
// -----------------------------------------------------------------------------
// Proleptic Gregorian, counted in days from 1970-01-01. Eras are 400-year
// cycles (146097 days) starting on 0000-03-01, so February ends each cycle year
// and its leap day needs no special case.

constexpr std::int64_t kMsPerDay = 86'400'000;
constexpr std::int64_t kSecondsPerDay = 86'400;
constexpr std::int64_t kDaysFrom0000_03_01To1970 = 719'468;

struct CivilDate {
    std::int64_t year = 1970;
    unsigned month = 1;  // 1-12
    unsigned day = 1;    // 1-31
};

constexpr std::int64_t days_from_civil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto year_of_era = static_cast<unsigned>(year - era * 400);                            // 0-399
    const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;  // 0-365
    const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
    return era * 146'097 + static_cast<std::int64_t>(day_of_era) - kDaysFrom0000_03_01To1970;
}

constexpr CivilDate civil_from_days(std::int64_t days) {
    days += kDaysFrom0000_03_01To1970;
    const std::int64_t era = (days >= 0 ? days : days - 146'096) / 146'097;
    const auto day_of_era = static_cast<unsigned>(days - era * 146'097);  // 0-146096
    const unsigned year_of_era =
        (day_of_era - day_of_era / 1460 + day_of_era / 36'524 - day_of_era / 146'096) / 365;
    const unsigned day_of_year = day_of_era - (365 * year_of_era + year_of_era / 4 - year_of_era / 100);
    const unsigned shifted_month = (5 * day_of_year + 2) / 153;  // 0 = March
    CivilDate date;
    date.day = day_of_year - (153 * shifted_month + 2) / 5 + 1;
    date.month = shifted_month < 10 ? shifted_month + 3 : shifted_month - 9;
    date.year = static_cast<std::int64_t>(year_of_era) + era * 400 + (date.month <= 2 ? 1 : 0);
    return date;
}

constexpr bool is_leap_year(std::int64_t year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

constexpr unsigned days_in_month(std::int64_t year, unsigned month) {
    constexpr unsigned kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

static_assert(days_from_civil(1970, 1, 1) == 0);
static_assert(days_from_civil(2000, 3, 1) == 11'017);
static_assert(civil_from_days(11'016).month == 2 && civil_from_days(11'016).day == 29);

// -----------------------------------------------------------------------------
// [SECTION] format_epoch_ms
// -----------------------------------------------------------------------------

// Writes `value` as exactly `width` decimal digits, zero-padded, at `out`.
void put_digits(char* out, std::uint64_t value, int width) {
    for (int i = width - 1; i >= 0; --i) {
        out[i] = static_cast<char>('0' + value % 10);
        value /= 10;
    }
}

// -----------------------------------------------------------------------------
// [SECTION] parse_epoch_ms
// -----------------------------------------------------------------------------

// Walks the text left to right; every read checks the end first.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool at_end() const { return pos_ == text_.size(); }

    // Exactly `count` ASCII digits, read as one number.
    bool digits(int count, unsigned& out) {
        unsigned value = 0;
        for (int i = 0; i < count; ++i) {
            if (at_end() || !is_digit(text_[pos_])) return false;
            value = value * 10 + static_cast<unsigned>(text_[pos_++] - '0');
        }
        out = value;
        return true;
    }

    bool literal(char c) {
        if (at_end() || text_[pos_] != c) return false;
        ++pos_;
        return true;
    }

    // Takes one byte of any value.
    bool any() {
        if (at_end()) return false;
        ++pos_;
        return true;
    }

    bool peek(char c) const { return !at_end() && text_[pos_] == c; }

    // One or more digits after the point; the first nine make nanoseconds.
    bool fraction(std::uint32_t& nanos) {
        std::uint32_t value = 0;
        int taken = 0;
        while (!at_end() && is_digit(text_[pos_])) {
            if (taken < 9) {
                value = value * 10 + static_cast<std::uint32_t>(text_[pos_] - '0');
                ++taken;
            }
            ++pos_;
        }
        if (taken == 0) return false;
        for (; taken < 9; ++taken) value *= 10;
        nanos = value;
        return true;
    }

    // "Z", "z", or a sign with HH:MM; gives the offset east of UTC in seconds.
    bool offset(std::int64_t& seconds) {
        if (literal('Z') || literal('z')) {
            seconds = 0;
            return true;
        }
        std::int64_t sign = 0;
        if (literal('+')) {
            sign = 1;
        } else if (literal('-')) {
            sign = -1;
        } else {
            return false;
        }
        unsigned hour = 0, minute = 0;
        if (!digits(2, hour) || hour > 23 || !literal(':') || !digits(2, minute) || minute > 59) return false;
        seconds = sign * (static_cast<std::int64_t>(hour) * 3600 + minute * 60);
        return true;
    }

private:
    static bool is_digit(char c) { return c >= '0' && c <= '9'; }

    std::string_view text_;
    std::size_t pos_ = 0;
};

// -----------------------------------------------------------------------------
// [SECTION] clip_chars
// -----------------------------------------------------------------------------

constexpr std::string_view kEllipsis = "\u2026";

using Decoded = pv::Utf8Char;

Decoded decode_at(std::string_view text, std::size_t pos) { return pv::decode_utf8_at(text, pos); }
using pv::is_white_space;

}  // namespace

std::string format_epoch_ms(std::uint64_t ms) {
    if (ms > kMaxWireEpochMs) return {};
    const auto days = static_cast<std::int64_t>(ms / kMsPerDay);
    const std::uint64_t ms_of_day = ms % kMsPerDay;
    const CivilDate date = civil_from_days(days);

    std::string out = "0000-00-00T00:00:00.000Z";
    put_digits(&out[0], static_cast<std::uint64_t>(date.year), 4);
    put_digits(&out[5], date.month, 2);
    put_digits(&out[8], date.day, 2);
    put_digits(&out[11], ms_of_day / 3'600'000, 2);
    put_digits(&out[14], ms_of_day / 60'000 % 60, 2);
    put_digits(&out[17], ms_of_day / 1000 % 60, 2);
    put_digits(&out[20], ms_of_day % 1000, 3);
    return out;
}

std::optional<std::uint64_t> parse_epoch_ms(std::string_view text) {
    Scanner in(text);
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::uint32_t nanos = 0;
    std::int64_t offset_seconds = 0;

    if (!in.digits(4, year) || !in.literal('-') || !in.digits(2, month) || !in.literal('-') ||
        !in.digits(2, day) || !in.any() || !in.digits(2, hour) || !in.literal(':') || !in.digits(2, minute) ||
        !in.literal(':') || !in.digits(2, second)) {
        return std::nullopt;
    }
    if (in.literal('.') && !in.fraction(nanos)) return std::nullopt;
    if (!in.offset(offset_seconds) || !in.at_end()) return std::nullopt;

    if (month < 1 || month > 12 || day < 1 || day > days_in_month(year, month)) return std::nullopt;
    if (hour > 23 || minute > 59 || second > 60) return std::nullopt;

    const bool leap_second = second == 60;
    const std::int64_t local_seconds = days_from_civil(year, month, day) * kSecondsPerDay + hour * 3600 +
                                       minute * 60 + (leap_second ? 59 : second);
    const std::int64_t utc_seconds = local_seconds - offset_seconds;

    if (leap_second) {
        // Only 23:59:60 UTC on the last day of a month is a real leap second.
        const std::int64_t utc_days =
            (utc_seconds >= 0 ? utc_seconds : utc_seconds - (kSecondsPerDay - 1)) / kSecondsPerDay;
        const CivilDate utc_date = civil_from_days(utc_days);
        if (utc_seconds - utc_days * kSecondsPerDay != kSecondsPerDay - 1 ||
            utc_date.day != days_in_month(utc_date.year, utc_date.month)) {
            return std::nullopt;
        }
        nanos = 999'999'999;
    }

    // The instant is utc_seconds + nanos / 1e9, truncated toward zero to whole
    // milliseconds. Within one second before the epoch that truncation can
    // still land on zero.
    if (utc_seconds >= 0) return static_cast<std::uint64_t>(utc_seconds) * 1000 + nanos / 1'000'000;
    if (utc_seconds == -1 && (static_cast<std::int64_t>(nanos) - 1'000'000'000) / 1'000'000 == 0) return 0;
    return std::nullopt;
}

std::string clip_chars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded ch = decode_at(text, pos);
        if (!is_white_space(ch.code)) break;
        pos += ch.size;
    }
    const std::size_t start = pos;

    // One pass over the rest: where the trimmed text ends, how many characters
    // it has, and where character number `limit` starts.
    std::size_t end = start;
    std::size_t count = 0;  // characters in text[start, end)
    std::size_t seen = 0;   // characters in text[start, pos)
    std::size_t cut = text.size();
    while (pos < text.size()) {
        if (seen == limit) cut = pos;
        const Decoded ch = decode_at(text, pos);
        pos += ch.size;
        ++seen;
        if (!is_white_space(ch.code)) {
            end = pos;
            count = seen;
        }
    }

    if (count <= limit) return std::string(text.substr(start, end - start));
    std::string out(text.substr(start, cut - start));
    out += kEllipsis;
    return out;
}

std::string_view trim_start_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const Decoded ch = decode_at(text, pos);
        if (!is_white_space(ch.code)) break;
        pos += ch.size;
    }
    return text.substr(pos);
}

std::string_view trim_white_space(std::string_view text) {
    const std::string_view rest = trim_start_white_space(text);
    std::size_t end = 0;  // just past the last character that is not white space
    std::size_t pos = 0;
    while (pos < rest.size()) {
        const Decoded ch = decode_at(rest, pos);
        pos += ch.size;
        if (!is_white_space(ch.code)) end = pos;
    }
    return rest.substr(0, end);
}

}  // namespace model
