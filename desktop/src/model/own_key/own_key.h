// The user's own AI key, as the App holds it in memory, and its stored text.
// The key-store worker loads, saves and removes it under the keyring entry;
// the screens show only its ending; the ask client sends it as three headers
// to the maker's AI service and nowhere else.
//
// Stored text: a compact object {"provider": id, "key": text, "model": text},
// "model" left out when empty. Reading is strict: "provider" and "key" are
// required, no key may be given twice; anything that does not read is no key.
//
// Pure functions, safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "model/saved_readers.h"

namespace model {

// Display names of the providers, in enum order.
inline constexpr std::array<std::string_view, 3> kProviderNames = {"OpenAI", "Anthropic", "OpenRouter"};

struct OwnKey {
    Provider provider = Provider::OpenAi;
    std::string key;    // the secret key text
    std::string model;  // the model to use; empty: the provider's default

    bool operator==(const OwnKey&) const = default;

    // The key the editor's texts describe: both trimmed; none when the key
    // is then empty (nothing to save). The model is kept even when empty.
    static std::optional<OwnKey> from_editor(Provider provider, std::string_view key, std::string_view model);

    // The stored text described above.
    std::string to_json() const;

    // The key of a stored text, its key text exactly as stored; none when the
    // text does not read or its key is blank.
    static std::optional<OwnKey> from_stored_json(std::string_view text);

    // "…" and the last four characters of `key` (all of a shorter key).
    static std::string ending_label(std::string_view key);
};

// "OpenAI", "Anthropic" or "OpenRouter".
std::string_view provider_display_name(Provider provider);

// The provider's wire id: "openai", "anthropic" or "openrouter".
std::string_view provider_id(Provider provider);

}  // namespace model
