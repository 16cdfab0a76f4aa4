#include "model/fixture.h"

namespace model {

Result<Surface> surface_from_str(std::string_view w) {
    int i = pv::json::find_word(w, kSurfaceWords);
    if (i < 0) return pv::json::unknown_variant(w, kSurfaceWords, kTextRules);
    return static_cast<Surface>(i);
}

Result<Surface> surface_from_text(std::string_view text) {
    auto v = parse_text(text);
    if (!v.ok()) return std::move(v).error();
    return pv::json::read<Surface>(*v, kTextRules);
}

std::string_view word(Surface s) { return kSurfaceWords[static_cast<std::size_t>(s)]; }

std::optional<Fixture::Field> Fixture::field_from_str(std::string_view key) {
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return static_cast<Field>(i);
    return std::nullopt;
}

}  // namespace model
