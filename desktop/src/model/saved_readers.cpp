/*
 * Maps wire words to enum values by their index in the word arrays, so each array's order must
 * match its enum's declaration order. An unknown provider word is an error, while an unknown field
 * key just gives none.
 */
#include "model/saved_readers.h"

#include "common/json/fields.h"
#include "model/read_rules.h"

namespace model {

pv::Result<Provider> provider_from_str(std::string_view word) {
    for (std::size_t i = 0; i < kProviderWords.size(); ++i) {
        if (kProviderWords[i] == word) return static_cast<Provider>(i);
    }
    return pv::json::unknown_variant(word, kProviderWords, kLiveRules);
}

std::optional<NewSessionField> new_session_field_from_str(std::string_view key) {
    for (std::size_t i = 0; i < kNewSessionFieldKeys.size(); ++i) {
        if (kNewSessionFieldKeys[i] == key) return static_cast<NewSessionField>(i);
    }
    return std::nullopt;
}

}  // namespace model
