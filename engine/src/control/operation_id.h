// The id of one task-control operation: a UUID in one of its text forms.
// The text as sent, never a normalised form, keys the operation's receipt.
#pragma once

#include <string_view>

#include "common/result.h"

namespace control {

// Checks that `text` is a UUID: 36 characters with hyphens after the 8th,
// 12th, 16th and 20th digit; 32 digits without hyphens; either of those in
// braces; or the hyphenated form after "urn:uuid:". Digits are hexadecimal in
// either case. Fails with a sentence that says what is wrong.
pv::Status check_operation_id(std::string_view text);

}  // namespace control
