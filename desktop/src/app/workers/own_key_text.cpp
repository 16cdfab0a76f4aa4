/*
 * Converts the own key to and from its stored JSON text and builds its short ending label.
 */
#include "app/workers/own_key_text.h"

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace worker {

using pv::json::Value;

std::string own_key_to_json(const model::OwnKey& key) {
    // The provider enum is used as an index into kProviderWords.
    auto provider = std::string(model::kProviderWords[static_cast<std::size_t>(key.provider)]);
    // Members are sorted and written compactly.
    return pv::json::compact(pv::json::to_sorted(Value::object({{"key", Value::string(key.key), {}},
                                                                {"model", Value::string(key.model), {}},
                                                                {"provider", Value::string(provider), {}}})));
}

std::optional<model::OwnKey> own_key_from_stored_json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const Value* provider = parsed->find("provider");
    const Value* key = parsed->find("key");
    const Value* model = parsed->find("model");
    if (!provider || !provider->is_string() || !key || !key->is_string()) return std::nullopt;
    // The model may be missing or null; any other non-string value rejects the whole text.
    if (model && !model->is_string() && !model->is_null()) return std::nullopt;
    auto which = model::provider_from_str(provider->as_string());
    // An unknown provider word or an empty key gives none.
    if (!which.ok() || key->as_string().empty()) return std::nullopt;
    model::OwnKey own;
    own.provider = *which;
    own.key = key->as_string();
    if (model && model->is_string()) own.model = model->as_string();
    return own;
}

std::string own_key_ending_label(const model::OwnKey& key) {
    // Walk back over four UTF-8 characters (continuation bytes are 10xxxxxx).
    const std::string& k = key.key;
    std::size_t start = k.size();
    // "sk-abcdef" gives "…cdef"; a key of three characters is shown whole after "…", and an empty
    // key gives "…" alone.
    for (int chars = 0; chars < 4 && start > 0; ++chars) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(k[start]) & 0xC0) == 0x80) --start;
    }
    return "\u2026" + k.substr(start);
}

}  // namespace worker
