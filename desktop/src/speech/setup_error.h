// The text shown when setting up dictation failed.
#pragma once

#include <string>
#include <string_view>

namespace dictation {

// "Couldn't set up dictation: <error>. Try again.", with the white space
// around the error and every full stop at its end dropped.
std::string setup_error_text(std::string_view error);

}  // namespace dictation
