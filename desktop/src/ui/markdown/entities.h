// Character references of Markdown text: "&amp;", "&#x41;", "&#65;" and the
// other HTML5 names. The parser hands them over as typed; the renderer
// resolves them in text and in link destinations.
//
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace markdown {

// The text of one reference ("&", name or "#" number, ";"): a known HTML5
// name gives its characters; a decimal or hexadecimal number gives its
// character, U+FFFD for 0, a surrogate or a number past U+10FFFF; anything
// else comes back as typed.
std::string resolve_entity(std::string_view reference);

// Appends the UTF-8 form of a code point (U+FFFD for one that has none).
void append_utf8(std::string& out, char32_t cp);

}  // namespace markdown
