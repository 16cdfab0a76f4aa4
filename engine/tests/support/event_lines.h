// Reading serve's event lines in process tests.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

namespace testing_support {

// The "type" of one JSON event line; empty when the line is no object with a
// text "type".
inline std::string type_of(const std::string& line) {
    auto j = nlohmann::json::parse(line, nullptr, false);
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string()) return "";
    return j["type"].get<std::string>();
}

}  // namespace testing_support
