// Show me's driver sessions: one line of the driver's MCP server as the
// client reads it, and the tools/call result inside it (the "result" of a
// response, or the object itself) turned into a value or an error. An error
// has no causes, and a result flagged as an error never gives a value.
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "fuzz/target.h"
#include "show/cua_reply.h"

namespace fuzz {

std::string cua_answer(std::string_view bytes) {
    if (!pv::json::valid_utf8(bytes)) return "";
    const pv::Result<pv::json::Value> line = pv::json::parse(bytes);
    if (!line.ok()) return "";
    const pv::json::Sorted message = pv::json::to_sorted(*line);
    const pv::json::Sorted& result =
        message.is_object() && message.contains("result") ? message["result"] : message;
    const pv::Result<pv::json::Sorted> value = show::cua::tool_result_value(result);
    if (!value.ok()) {
        if (!value.error().causes.empty()) return "an error with causes: " + value.error().full_text();
        return "";
    }
    const bool flagged = result.is_object() && result.contains("isError") && result["isError"] == true;
    if (flagged) return "a result flagged as an error gave a value";
    return "";
}

}  // namespace fuzz
