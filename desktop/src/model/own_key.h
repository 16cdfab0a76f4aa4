// The user's own AI key, as the App holds it in memory. The key-store worker
// loads, saves and removes it; the screens show only its ending.
#pragma once

#include <string>

#include "model/saved_readers.h"

namespace model {

struct OwnKey {
    Provider provider = Provider::OpenAi;
    std::string key;    // the secret key text
    std::string model;  // the model to use; empty: the provider's default

    bool operator==(const OwnKey&) const = default;
};

}  // namespace model
