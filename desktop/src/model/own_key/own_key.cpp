/*
 * Converts the user's own AI key between editor text, its stored JSON form and a masked display
 * ending, and maps providers to names and wire ids. Editor input is trimmed. The stored form is
 * read strictly, key by key, and anything malformed yields no key rather than a partial one.
 */
#include "model/own_key/own_key.h"

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/utf8.h"

namespace model {

using pv::trim_white_space;

std::string_view provider_display_name(Provider provider) {
    // Indexes the names by the enum's numeric value, so the array order must follow the enum's
    // order.
    return kProviderNames[static_cast<std::size_t>(provider)];
}

std::string_view provider_id(Provider provider) { return kProviderWords[static_cast<std::size_t>(provider)]; }

std::optional<OwnKey> OwnKey::from_editor(Provider provider, std::string_view key, std::string_view model) {
    const std::string_view k = trim_white_space(key);
    if (k.empty()) return std::nullopt;
    // The model is trimmed too, but is kept even when it becomes empty.
    return OwnKey{provider, std::string(k), std::string(trim_white_space(model))};
}

std::string OwnKey::to_json() const {
    pv::json::Ordered out = pv::json::Ordered::object();
    out["provider"] = provider_id(provider);
    out["key"] = key;
    // An empty model is left out; from_stored_json reads a missing model back as empty text, so
    // the round trip keeps it.
    if (!model.empty()) out["model"] = model;
    return pv::json::compact(out);
}

std::optional<OwnKey> OwnKey::from_stored_json(std::string_view text) {
    auto parsed = pv::json::parse(text);
    if (!parsed.ok() || !parsed->is_object()) return std::nullopt;
    const pv::json::Value* provider = nullptr;
    const pv::json::Value* key = nullptr;
    const pv::json::Value* model = nullptr;
    for (const pv::json::Member& m : parsed->members()) {
        // Each recognised key maps to its own pointer slot, so a second occurrence finds the slot
        // already filled.
        const pv::json::Value** slot = m.key == "provider" ? &provider
                                       : m.key == "key"    ? &key
                                       : m.key == "model"  ? &model
                                                           : nullptr;
        if (slot == nullptr) continue;              // other keys are ignored
        if (*slot != nullptr) return std::nullopt;  // given twice
        *slot = &m.value;
    }
    // provider and key must both be present and be strings; model may be absent but not of another
    // type.
    if (provider == nullptr || !provider->is_string() || key == nullptr || !key->is_string())
        return std::nullopt;
    if (model != nullptr && !model->is_string()) return std::nullopt;
    auto which = provider_from_str(provider->as_string());
    // Blankness is checked on the trimmed key, but the key is returned untrimmed, exactly as
    // stored.
    if (!which.ok() || trim_white_space(key->as_string()).empty()) return std::nullopt;
    return OwnKey{*which, key->as_string(), model != nullptr ? model->as_string() : std::string()};
}

std::string OwnKey::ending_label(std::string_view key) {
    // Walk back over four UTF-8 characters (continuation bytes are 10xxxxxx).
    std::size_t start = key.size();
    // Each step moves back one byte, then past any continuation bytes. For "sk-abcdé" it steps
    // over é's two bytes, then d, c and b, giving "…bcdé".
    for (int chars = 0; chars < 4 && start > 0; ++chars) {
        --start;
        while (start > 0 && (static_cast<unsigned char>(key[start]) & 0xC0) == 0x80) --start;
    }
    return "\u2026" + std::string(key.substr(start));
}

}  // namespace model
