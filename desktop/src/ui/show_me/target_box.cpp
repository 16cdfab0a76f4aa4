/*
 * Reads the target's box and the step from the Show me state object. Anything of an unexpected
 * shape counts as absent, which gives no box or step 1.
 */
#include "ui/show_me/target_box.h"

namespace ui::show {

std::optional<Box> read_target_box(const pv::json::Value& state) {
    // find_last makes the last of duplicated keys win.
    const pv::json::Value* target = state.is_object() ? state.find_last("target") : nullptr;
    const pv::json::Value* image = target && target->is_object() ? target->find_last("image") : nullptr;
    if (image == nullptr || !image->is_array() || image->items().size() != 4) return std::nullopt;
    float n[4];
    for (std::size_t i = 0; i < 4; ++i) {
        if (!image->items()[i].is_number()) return std::nullopt;
        n[i] = static_cast<float>(image->items()[i].as_f64());
    }
    return Box{n[0], n[1], n[2], n[3]};
}

std::uint64_t read_step(const pv::json::Value& state) {
    const pv::json::Value* step = state.is_object() ? state.find_last("step") : nullptr;
    // A number stored as any kind other than U64 counts as absent, like a missing key.
    if (step == nullptr || !step->is_number() || step->num_kind() != pv::json::NumKind::U64) return 1;
    return step->as_u64();
}

}  // namespace ui::show
