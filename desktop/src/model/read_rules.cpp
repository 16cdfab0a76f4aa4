/*
 * Defines the out-of-line readers behind the rule sets: text parsing, string lists, sizes and the
 * two rules that read a TextSet. The value-tree rule builds the set element by element, while the
 * text rule reads a string list first and then collapses it.
 */
#include "model/read_rules.h"

#include <cstdint>

#include "common/json/reader.h"

namespace model {

Result<Value> parse_text(std::string_view text) { return pv::json::parse(text); }

Result<std::vector<std::string>> strings_from_value(const Value& v) {
    return pv::json::read<std::vector<std::string>>(v, kLiveRules);
}

Status read_size(const Value& v, std::uint64_t& out, const pv::json::ReadOptions& o) {
    return pv::json::read_integer(v, 0, UINT64_MAX, "usize", out, o);
}

Status read_size_text(pv::json::Pull& p, std::uint64_t& out) {
    return pv::json::read_integer_text(p, 0, UINT64_MAX, "usize", out);
}

Result<TextSet> text_set_from_value(const Value& v) { return pv::json::read<TextSet>(v, kLiveRules); }

}  // namespace model

namespace pv::json {

// The set fills a local and is moved into out only once every element has passed, so a failing
// array leaves out untouched. For example, ["b","a","b"] gives {"a","b"}.
Status TypeRule<model::TextSet>::read(const Value& v, model::TextSet& out, const ReadOptions& o) {
    if (!v.is_array()) return invalid_type(v, "a sequence", o);
    model::TextSet texts;
    for (const auto& item : v.items()) {
        if (!item.is_string()) return invalid_type(item, "a string", o);
        texts.insert(item.as_string());
    }
    out = std::move(texts);
    return {};
}

Status TextRule<model::TextSet>::read(Pull& p, model::TextSet& out, const ReadOptions& o) {
    std::vector<std::string> items;
    if (auto st = TextRule<std::vector<std::string>>::read(p, items, o); !st.ok()) return st;
    out = model::TextSet(items.begin(), items.end());
    return {};
}

}  // namespace pv::json
