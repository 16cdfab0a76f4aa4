// Test helpers for the desktop records: every field of a record as one line
// of text, so that a test compares whole records and a failure shows what
// differs; and error patterns with the parts that are left free.
#pragma once

#include <string>

#include "model/agent.h"
#include "model/choices.h"

namespace model_test {

std::string dump(const model::ChoiceOption& o);
std::string dump(const model::ChoiceQuestion& q);
std::string dump(const model::Choices& c);
std::string dump(const model::Agent& a);

// True when `message` equals `pattern`, where each `*` in the pattern stands
// for any text (a number type's name, the digits of a float).
bool error_matches(const std::string& message, const std::string& pattern);

}  // namespace model_test
