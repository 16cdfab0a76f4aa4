// The user's own AI key as the credential store keeps it, for the key-store
// worker: forwards to model::OwnKey's stored text and label.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/own_key/own_key.h"

namespace worker {

inline std::string own_key_to_json(const model::OwnKey& key) { return key.to_json(); }

// None when the text does not read as a key or its key is blank.
inline std::optional<model::OwnKey> own_key_from_stored_json(std::string_view text) {
    return model::OwnKey::from_stored_json(text);
}

// "…" and the key's last four characters.
inline std::string own_key_ending_label(const model::OwnKey& key) {
    return model::OwnKey::ending_label(key.key);
}

}  // namespace worker
