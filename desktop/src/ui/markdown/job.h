// Light Markdown as a layout job: emphasis, strong text, code spans and
// links are read, while every line keeps its place and its leading spaces,
// and nothing else of Markdown (headings, lists, quotes, fences, rules) is
// interpreted. Each line is prefixed with a marker that the text does not
// contain, which makes the whole text one paragraph; the marker is removed
// again from what is shown.
//
// Pure functions, safe from any thread (the parser keeps no state).
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ui/text/span.h"
#include "ui/theme/color.h"

namespace markdown {

// How a caller wants a text shown.
struct MarkdownStyle {
    std::size_t max_rows = std::numeric_limits<std::size_t>::max();  // the largest value: no limit
    float size = 12.5f;                                              // text size in points
    theme::Rgba colour = theme::white(255);                          // ordinary text
};

// The colour of live link text.
inline constexpr theme::Rgba kLinkColour = theme::opaque(0x0A84FF);
// The background of code: black at 20 %.
inline constexpr theme::Rgba kCodeBackground = theme::black(0x33);

// A live link's visible text: bytes [start, end) of the job's joined text.
struct LinkSpan {
    std::string url;        // what a click gives
    std::size_t start = 0;  // first byte
    std::size_t end = 0;    // one past the last byte
    friend bool operator==(const LinkSpan&, const LinkSpan&) = default;
};

struct Job {
    std::vector<text::Span> sections;  // adjacent sections of one format are joined
    std::vector<LinkSpan> links;       // in the order of the text
    text::Options options;             // row limit and row height; the caller sets the wrap width
};

// The layout job of a Markdown text. row_height: the fixed height of every
// row in points, 0 for the faces' own. Ill-formed UTF-8 and NUL show as
// U+FFFD.
Job build_job(std::string_view source, const MarkdownStyle& style, float row_height = 0);

// The marker for a text with the given hash: "§", 16 lower-case hex digits,
// "§", with "§" appended while the text contains it.
std::string marker_for(std::string_view text, std::uint64_t hash);

// The 64-bit hash the marker is made from.
std::uint64_t text_hash(std::string_view text);

}  // namespace markdown
