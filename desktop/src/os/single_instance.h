// Hands a start-page word to a desktop that is already running. Until the
// single-instance channel exists no instance can be reached, so every offer
// answers false and the caller starts its own desktop.
#pragma once

#include <string_view>

namespace os {

// True when a running instance took the word.
bool send_to_running_instance(std::string_view word);

}  // namespace os
