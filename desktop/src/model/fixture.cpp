/*
 * Gives Surface and Fixture their readers. Surface words resolve by position in kSurfaceWords.
 * Fixture's field table binds each key in kKeys to its member, so keys, Field values and table
 * order all follow kKeys's order.
 */
#include "model/fixture.h"

namespace model {

Result<Surface> surface_from_str(std::string_view w) {
    int i = pv::json::find_word(w, kSurfaceWords);
    // The failure lists the four words and is built under the text rules.
    if (i < 0) return pv::json::unknown_variant(w, kSurfaceWords, kTextRules);
    return static_cast<Surface>(i);
}

Result<Surface> surface_from_text(std::string_view text) {
    // The text is parsed whole first, then read as a Surface in string or one-key object form.
    auto v = parse_text(text);
    if (!v.ok()) return std::move(v).error();
    return pv::json::read<Surface>(*v, kTextRules);
}

// No bounds check: s must be one of the four enumerators.
std::string_view word(Surface s) { return kSurfaceWords[static_cast<std::size_t>(s)]; }

const pv::json::Table<Fixture>& Fixture::json_table() {
    using pv::json::field;
    static const pv::json::Table<Fixture> t{"struct Fixture",
                                            {
                                                field<&Fixture::surface>(kKeys[0], Need::defaulted),
                                                field<&Fixture::max_height>(kKeys[1], Need::optional),
                                                field<&Fixture::now_ms>(kKeys[2], Need::defaulted),
                                                field<&Fixture::home>(kKeys[3], Need::defaulted),
                                                field<&Fixture::reduce_motion>(kKeys[4], Need::defaulted),
                                                field<&Fixture::model>(kKeys[5], Need::defaulted),
                                                field<&Fixture::inputs>(kKeys[6], Need::defaulted),
                                                field<&Fixture::view>(kKeys[7], Need::defaulted),
                                            }};
    return t;
}

std::optional<Fixture::Field> Fixture::field_from_str(std::string_view key) {
    // The index found is the Field, so Field's enumerators must stay in kKeys's order.
    for (std::size_t i = 0; i < kKeys.size(); ++i)
        if (kKeys[i] == key) return static_cast<Field>(i);
    return std::nullopt;
}

}  // namespace model
