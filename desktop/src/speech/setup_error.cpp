/*
 * Builds the message shown when setup fails, trimming the error and dropping its final full stops.
 */
#include "speech/setup_error.h"

namespace dictation {

std::string setup_error_text(std::string_view error) {
    constexpr std::string_view ws = " \t\r\n\v\f";
    auto b = error.find_first_not_of(ws);
    error = b == std::string_view::npos ? std::string_view{} : error.substr(b);
    // Example: "  Disk full.. " trims to "Disk full..", and the loop leaves "Disk full". An
    // all-blank error becomes empty.
    error = error.substr(0, error.find_last_not_of(ws) + 1);
    while (!error.empty() && error.back() == '.') error.remove_suffix(1);
    return "Couldn't set up dictation: " + std::string(error) + ". Try again.";
}

}  // namespace dictation
