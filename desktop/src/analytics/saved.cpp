/*
 * Converts the analytics state to and from JSON. read_saved accepts either an object keyed by the
 * names in kKeys or an array of the same values in that order, and both routes pass each value
 * through take by its index. saved_text always writes the object form.
 */
#include "analytics/saved.h"

#include <array>

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace analytics {
namespace {

using pv::json::Value;

constexpr std::array<std::string_view, 4> kKeys = {"enabled", "install_id", "user_id", "last_active"};

// Index i selects kKeys[i] and the field it fills; a wrong type fails with a message naming that
// key. Only user_id accepts null, which clears it.
pv::Status take(Saved& saved, std::size_t index, const Value& value) {
    auto wrong = [&](std::string_view expected) {
        return pv::Error("invalid type for `" + std::string(kKeys[index]) + "`, expected " +
                         std::string(expected));
    };
    switch (index) {
        case 0:
            if (!value.is_bool()) return wrong("a boolean");
            saved.enabled = value.as_bool();
            break;
        case 1:
            if (!value.is_string()) return wrong("a string");
            saved.install_id = value.as_string();
            break;
        case 2:
            if (value.is_null()) {
                saved.user_id.reset();
            } else if (value.is_string()) {
                saved.user_id = value.as_string();
            } else {
                return wrong("a string or null");
            }
            break;
        default:
            if (!value.is_string()) return wrong("a string");
            saved.last_active = value.as_string();
    }
    return pv::ok();
}

}  // namespace

pv::Result<Saved> read_saved(std::string_view text) {
    Value root = PV_TRY(pv::json::parse(text));
    Saved saved;
    if (root.is_array()) {
        if (root.items().size() > kKeys.size())
            return pv::Error("invalid length, expected at most 4 elements");
        // Positional form: [false, "id"] sets enabled and install_id and leaves the other two at
        // their defaults.
        for (std::size_t i = 0; i < root.items().size(); ++i) PV_TRY(take(saved, i, root.items()[i]));
        return saved;
    }
    if (!root.is_object()) return pv::Error("invalid type, expected struct Saved");
    std::array<bool, 4> seen{};
    // Unknown keys are skipped; a key seen twice fails even when both values are valid.
    for (const auto& member : root.members()) {
        for (std::size_t i = 0; i < kKeys.size(); ++i) {
            if (member.key != kKeys[i]) continue;
            if (seen[i]) return pv::Error("duplicate field `" + std::string(kKeys[i]) + "`");
            seen[i] = true;
            PV_TRY(take(saved, i, member.value));
        }
    }
    return saved;
}

std::string saved_text(const Saved& saved) {
    pv::json::Ordered out = pv::json::Ordered::object();
    out["enabled"] = saved.enabled;
    out["install_id"] = saved.install_id;
    out["user_id"] = saved.user_id ? pv::json::Ordered(*saved.user_id) : pv::json::Ordered(nullptr);
    out["last_active"] = saved.last_active;
    return pv::json::compact(out);
}

}  // namespace analytics
