// Texts an ask failure carries when the service's error reply has no
// message of its own.
#pragma once

#include <string>

namespace vesmark_ai {

// "Too many questions for now. Try again in a minute." (HTTP 429)
std::string rate_limited_message();

// "Vesmark's AI couldn't read the request." (HTTP 400)
std::string bad_request_message();

}  // namespace vesmark_ai
