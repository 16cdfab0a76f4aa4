// A single-line text field over a std::string, with a hint shown while it is
// empty. It reports itself to accessibility tools as a text input named by
// the hint.
#pragma once

#include <string>
#include <string_view>

#include "ui/components/response.h"

namespace components {

struct TextFieldResult {
    Response response;
    bool enter = false;  // Enter was pressed in the field this frame
};

// A masked field shows its text as dots (passwords).
TextFieldResult text_field(std::string_view id, std::string& text, std::string_view hint, float width,
                           bool masked = false);

}  // namespace components
