// How an ask obtains the user's own AI key just before it asks: at once when
// none is expected, else from the own-key slot, waiting while the key is
// still being loaded from the keyring.
//
// Threads: the ask's worker thread; the slot is shared (see own_key_slot.h).
#pragma once

#include <chrono>
#include <optional>

#include "app/workers/own_key_slot.h"
#include "model/own_key/own_key.h"
#include "vesmark_ai/request.h"

namespace account {

// None when `key_expected` or the request's use_own_key is false, when no
// slot is given, when the slot holds no key, or when it is still not loaded
// after `wait` (20 s in the program); otherwise a copy of the key.
std::optional<model::OwnKey> wait_for_own_key(worker::OwnKeySlot* slot, bool key_expected,
                                              const vesmark_ai::AskRequest& request,
                                              std::chrono::milliseconds wait);

}  // namespace account
