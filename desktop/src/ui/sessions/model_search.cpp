/*
 * Produces the model picker's texts and choices from a model list and the typed query, and fits a
 * text into a width by cutting its middle. model_candidates and use_query_choice both trim the
 * query, so the candidates and the "Use" offer are based on the same text. elide_middle measures
 * with a function the caller passes and cuts only at character starts, so a multi-byte UTF-8
 * character is never split.
 */
#include "ui/sessions/model_search.h"

#include <algorithm>

#include "common/utf8.h"

namespace sessions {

namespace {

// Byte offsets of each character's start, and the text's size at the end.
std::vector<std::size_t> char_starts(std::string_view text) {
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(text.size());
    return starts;
}

}  // namespace

std::string model_option_text(const model::ModelOption& option) {
    return option.group ? option.label + " · " + *option.group : option.label;
}

std::string model_field_text(const model::ModelList& list, const std::optional<std::string>& chosen) {
    if (!chosen) return "Default model";
    for (const auto& option : list.models)
        if (option.id == *chosen) return model_option_text(option);
    // A typed id that is in no list is shown as it is.
    return *chosen;
}

std::vector<std::size_t> model_candidates(const model::ModelList& list, std::string_view query) {
    const std::string lq = model::unicode_lower(pv::trim_white_space(query));
    // The limit is checked in the loop condition, so the scan stops at the sixth or eighth match.
    const std::size_t limit = lq.empty() ? 6 : 8;
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < list.models.size() && out.size() < limit; ++i)
        if (list.models[i].matches_query(lq)) out.push_back(i);
    return out;
}

std::optional<std::string> use_query_choice(const model::ModelList& list, std::string_view query) {
    const std::string_view q = pv::trim_white_space(query);
    if (q.empty()) return std::nullopt;
    // The comparison is exact and case-sensitive, so a query that differs from an id only by case
    // is still offered.
    if (std::any_of(list.models.begin(), list.models.end(), [&](const auto& o) { return o.id == q; }))
        return std::nullopt;
    return std::string(q);
}

std::string elide_middle(std::string_view text, float width,
                         const std::function<float(std::string_view)>& measure) {
    if (measure(text) <= width) return std::string(text);
    const std::vector<std::size_t> starts = char_starts(text);
    // n is the character count, since the last entry is the text's size.
    const std::size_t n = starts.size() - 1;
    const auto shortened = [&](std::size_t k) {
        // k is the number of characters kept, with the head taking the odd one: k = 5 keeps 3 at
        // the front and 2 at the end.
        const std::size_t head = (k + 1) / 2, tail = k / 2;
        return std::string(text.substr(0, starts[head])) + "…" + std::string(text.substr(starts[n - tail]));
    };
    // Binary search assumes a larger k never measures narrower; when nothing fits, k = 0 returns
    // just "…", even if that is still too wide.
    std::size_t lo = 0, hi = n;  // the largest fitting k lies in [lo, hi]; k = 0 is taken as the floor
    while (lo < hi) {
        // mid rounds up, so lo = mid always moves forward and the loop ends.
        const std::size_t mid = lo + (hi - lo + 1) / 2;
        if (measure(shortened(mid)) <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    return shortened(lo);
}

}  // namespace sessions
