// Helpers for the diagnostic print of records (the `probe` subcommand): texts in
// JSON quotes, absent values as the word "absent", lists in brackets.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/json/writer.h"

namespace model::debug {

inline std::string text(const std::string& s) { return pv::json::compact(pv::json::Ordered(s)); }

inline std::string text(const std::optional<std::string>& s) { return s ? text(*s) : "absent"; }

inline std::string number(const std::optional<std::uint64_t>& n) { return n ? std::to_string(*n) : "absent"; }

template <class T>
std::string list(const std::vector<T>& items) {
    std::string out = "[";
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += ", ";
        out += items[i].describe();
    }
    return out + "]";
}

}  // namespace model::debug
