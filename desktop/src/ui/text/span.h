// What a rich text is made of before it is laid out: runs of text in one
// style each, and the layout's options. No toolkit state is needed to build
// them (layout.h lays them out).
#pragma once

#include <cstdint>
#include <limits>
#include <string>

#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace text {

// One run of text in one style.
struct Span {
    std::string text;                         // UTF-8; "\n" breaks the row
    theme::Face face = theme::Face::Regular;  // font family
    float size = 12.5f;                       // points
    theme::Rgba color = theme::white(255);    // premultiplied
    float letter_spacing = 0;                 // points added after every character
    bool italic = false;                      // drawn slanted
    bool underline = false;                   // a line under the text
    bool strike = false;                      // a line through the text
    theme::Rgba background{};                 // fill behind the glyphs, grown by 1 point; transparent: none
};

struct Options {
    float wrap_width = std::numeric_limits<float>::infinity();  // points; infinity: no wrapping
    int max_rows = 0;                                           // 0: no limit
    bool break_anywhere = false;  // wrap between any two characters, not only at spaces
    bool elide = true;            // end a row cut by max_rows with "…"
    float row_height = 0;         // points; above 0: every row is this high, the text centred in it
};

}  // namespace text
