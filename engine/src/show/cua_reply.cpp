/*
 * Turns one tools/call result object into a value or an error, and renders a JSON-RPC error as one
 * line of text. tool_result_value depends on first_text for both the refusal message and the JSON
 * fallback, so both read the same item.
 */
#include "show/cua_reply.h"

#include <optional>
#include <string>

#include "common/json/reader.h"

namespace show::cua {

namespace {

using pv::json::Sorted;

// The text of the first text item of the result's content, if any.
std::optional<std::string> first_text(const Sorted& result) {
    // A missing or non-array "content" gives no text; items that are not objects are skipped, so a
    // content array of only non-text items also gives none.
    auto content = result.find("content");
    if (content == result.end() || !content->is_array()) return std::nullopt;
    for (const Sorted& item : *content) {
        if (!item.is_object()) continue;
        auto type = item.find("type");
        auto text = item.find("text");
        if (type != item.end() && *type == "text" && text != item.end() && text->is_string())
            return text->get<std::string>();
    }
    return std::nullopt;
}

}  // namespace

// The checks run in a fixed order: a result that has "isError" true and also "structuredContent"
// is an error.
pv::Result<Sorted> tool_result_value(const Sorted& result) {
    if (!result.is_object()) return pv::Error("Cua Driver's answer had no data");
    auto is_error = result.find("isError");
    if (is_error != result.end() && is_error->is_boolean() && is_error->get<bool>())
        return pv::Error(first_text(result).value_or("Cua Driver refused"));
    auto structured = result.find("structuredContent");
    // A null "structuredContent" is treated as absent, so the text fallback is tried.
    if (structured != result.end() && !structured->is_null()) return *structured;
    const std::optional<std::string> text = first_text(result);
    if (!text) return pv::Error("Cua Driver's answer had no data");
    // The text "[1,2]" parses and is returned as an array, while the text "done" fails to parse
    // and gives the no-data error.
    pv::Result<pv::json::Value> parsed = pv::json::parse(*text);
    if (!parsed.ok()) return pv::Error("Cua Driver's answer had no data");
    return pv::json::to_sorted(*parsed);
}

// Code -32601 with the message "Method not found" reads "MCP error -32601: Method not found".
std::string rpc_error_text(const mcp::RpcError& error) {
    return "MCP error " + std::to_string(error.code) + ": " + error.message;
}

}  // namespace show::cua
