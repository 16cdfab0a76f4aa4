// Wire timestamps and text clipping, shared by the engine's readers and replies.
// All three are pure: no state, no lock, no log; safe from any thread and total
// on any byte input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace model {

// The last instant that has a wire text: 9999-12-31T23:59:59.999Z.
inline constexpr std::uint64_t kMaxWireEpochMs = 253'402'300'799'999;  // ms since the epoch

// Milliseconds since 1970-01-01T00:00:00Z (leap seconds not counted) as the
// 24-character wire text "YYYY-MM-DDTHH:MM:SS.mmmZ" in UTC, proleptic Gregorian.
// Values past kMaxWireEpochMs give the empty text.
std::string format_epoch_ms(std::uint64_t ms);

// Reads an RFC 3339 date-time as the agents write it in their transcripts
// ("2026-01-02T03:04:05.678+02:00"). The whole text must match, with an offset;
// any one byte separates date and time; fraction digits past nine are ignored;
// second 60 is taken only when it falls on 23:59:60 UTC of a month's last day,
// and then reads as 23:59:59.999999999. The instant is truncated toward zero to
// milliseconds. None for anything malformed and for instants before the epoch.
std::optional<std::uint64_t> parse_epoch_ms(std::string_view text);

// Trims Unicode White_Space from both ends, then keeps at most `limit`
// characters (code points; an invalid UTF-8 byte counts as one and is kept as
// is), followed by "…" when something was cut. The ellipsis is not counted.
std::string clip_chars(std::string_view text, std::size_t limit);

// The text without Unicode White_Space at its start, or at both ends, as
// clip_chars trims it.
std::string_view trim_start_white_space(std::string_view text);
std::string_view trim_white_space(std::string_view text);

}  // namespace model
