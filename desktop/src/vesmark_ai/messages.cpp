/*
 * Fixed fallback texts for error_for_status when an error reply has no message.
 */
#include "vesmark_ai/messages.h"

namespace vesmark_ai {

std::string rate_limited_message() { return "Too many questions for now. Try again in a minute."; }

std::string bad_request_message() { return "Vesmark's AI couldn't read the request."; }

}  // namespace vesmark_ai
