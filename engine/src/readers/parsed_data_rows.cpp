/*
 * Pulls out each row's "data" text and parses it with the strict JSON reader, dropping any row
 * that fails, as used for opencode's part rows.
 */
#include "readers/parsed_data_rows.h"

#include "common/json/reader.h"

namespace readers {

std::vector<pv::json::Value> parsed_data_rows(std::vector<pv::json::Value> rows) {
    std::vector<pv::json::Value> out;
    for (const pv::json::Value& row : rows) {
        const pv::json::Value* data = row.is_object() ? row.find("data") : nullptr;
        if (!data || !data->is_string()) continue;
        auto parsed = pv::json::parse(data->as_string());
        if (parsed.ok()) out.push_back(std::move(*parsed));
    }
    return out;
}

}  // namespace readers
