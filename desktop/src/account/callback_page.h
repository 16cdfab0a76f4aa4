// What the browser sign-in's loopback server answers: the small HTML page
// (signed in, or the sign-in didn't finish with a reason) and the HTTP answer
// around it.
//
// Pure functions, safe from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace account {

// The text with "&" written "&amp;" first, then "<" "&lt;", ">" "&gt;", the
// double quote "&quot;" and "'" "&#39;".
std::string escape_html(std::string_view text);

// The page: without an error, "You're signed in to Vesmark Pyrvane"; with
// one, "Sign-in didn't finish" and the error (trimmed) followed by " Go back
// to Pyrvane and try again.". `logo` is the product logo as a data address;
// without it the page has no image.
std::string callback_page(const std::optional<std::string>& error, const std::optional<std::string>& logo);

// "HTTP/1.1 <status>", the content type, the body's length in bytes,
// "Connection: close", and the body.
std::string http_answer(std::string_view status, std::string_view body);

}  // namespace account
