/*
 * Returns the own key for an ask, waiting on the shared slot only when a key is both expected and
 * requested.
 */
#include "app/workers/own_key_wait.h"

namespace account {

std::optional<model::OwnKey> wait_for_own_key(worker::OwnKeySlot* slot, bool key_expected,
                                              const vesmark_ai::AskRequest& request,
                                              std::chrono::milliseconds wait) {
    if (!key_expected || !request.use_own_key || slot == nullptr) return std::nullopt;
    return slot->wait(wait);
}

}  // namespace account
