/*
 * Checks that a task-control operation id is UUID text. Surrounding braces or a case-insensitive
 * "urn:uuid:" prefix are taken off first, and the rest is then checked as 32 bare hex digits or as
 * the 36-character hyphenated form. Each failure returns a sentence naming the first problem
 * found.
 */
#include "control/operation_id.h"

#include <fmt/format.h>

namespace control {

namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// The 36-character hyphenated form, or the 32 digits without hyphens.
pv::Status check_plain(std::string_view text) {
    if (text.size() == 32) {
        for (char c : text)
            if (!is_hex(c)) return pv::Error("the id has a character that is not a hexadecimal digit");
        return pv::ok();
    }
    if (text.size() != 36)
        return pv::Error(fmt::format("the id has {} characters, not 32 or 36", text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Indices 8, 13, 18 and 23 are where the hyphens fall in the 8-4-4-4-12 grouping.
        const bool hyphen_place = i == 8 || i == 13 || i == 18 || i == 23;
        if (hyphen_place && text[i] != '-') return pv::Error("the id's groups are not separated by hyphens");
        if (!hyphen_place && !is_hex(text[i]))
            return pv::Error("the id has a character that is not a hexadecimal digit");
    }
    return pv::ok();
}

bool starts_with_ci(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        // Only the text is lowered, so the prefix passed in must already be lower case.
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

}  // namespace

pv::Status check_operation_id(std::string_view text) {
    if (text.empty()) return pv::Error("the id is empty");
    if (text.front() == '{') {
        // A lone "{" fails here; "{}" passes on empty text, which then fails the length check.
        if (text.size() < 2 || text.back() != '}') return pv::Error("the id's opening brace is not closed");
        return check_plain(text.substr(1, text.size() - 2));
    }
    if (starts_with_ci(text, "urn:uuid:")) {
        std::string_view rest = text.substr(9);
        // After the prefix only the hyphenated form is accepted, while braces also allow the 32
        // bare digits.
        if (rest.size() != 36) return pv::Error("the id after \"urn:uuid:\" is not 36 characters");
        return check_plain(rest);
    }
    return check_plain(text);
}

}  // namespace control
