// The statements of a TOML document as byte ranges of its text, so that one
// key can be changed or removed while every other byte of the file stays as
// the user wrote it (comments, blank lines, quoting, number forms, order).
//
// The scanner follows only what it needs to find where statements and values
// begin and end; it expects a document that a full TOML parser has already
// accepted, and fails rather than guesses on text it cannot follow.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace hooks {

struct TomlStatement {
    enum class Kind { key_value, table, array_table };
    Kind kind = Kind::key_value;
    std::vector<std::string> key;  // the (dotted) key or header, each part decoded
    std::size_t line_begin = 0;    // where the statement's line begins
    std::size_t value_begin = 0;   // a key-value's value: its first byte ...
    std::size_t value_end = 0;     // ... and the byte after it (both 0 for headers)
    std::size_t line_end = 0;      // just past the line break that ends the statement, or the text's end
};

// Every key-value and table header of the document, in text order. Errors:
// "couldn't follow the TOML text at byte N".
pv::Result<std::vector<TomlStatement>> scan_toml_statements(std::string_view text);

// A TOML basic string holding the text: '"' and '\' escaped, control
// characters as \b \t \n \f \r or \uXXXX. Bytes that are not UTF-8 become
// U+FFFD.
std::string toml_string(std::string_view text);

// An inline TOML array of those strings: ["a", "b"].
std::string toml_string_array(const std::vector<std::string>& items);

}  // namespace hooks
