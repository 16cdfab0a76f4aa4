// A check the line readers share: an error must fit the one stderr line
// that reports it.
#pragma once

#include <string>

#include "common/result.h"

namespace fuzz {

// "" when the error's full text is one non-empty line, else the fault.
inline std::string one_line_error(const pv::Error& e) {
    const std::string text = e.full_text();
    if (text.empty()) return "empty error text";
    if (text.find_first_of("\r\n") != std::string::npos) return "error text of more than one line: " + text;
    return "";
}

}  // namespace fuzz
