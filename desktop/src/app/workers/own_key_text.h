// The user's own AI key as the credential store keeps it (a compact JSON
// object of `provider`, `key` and `model`), and the label the screens show.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "model/own_key.h"

namespace worker {

std::string own_key_to_json(const model::OwnKey& key);

// None when the text does not read as a key or its key is empty.
std::optional<model::OwnKey> own_key_from_stored_json(std::string_view text);

// "…" and the key's last four characters.
std::string own_key_ending_label(const model::OwnKey& key);

}  // namespace worker
