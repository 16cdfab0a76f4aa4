/*
 * Turns a LaunchLine or the fields of a send into the JSON request object the engine reads,
 * writing each key every time. Optional strings become JSON null instead of being left out, so the
 * engine sees the same keys on every request of a type.
 */
#include "app/request_lines.h"

namespace app {

using pv::json::Value;

namespace {

// The default-constructed Value is the null written for an absent text.
Value text_or_null(const std::optional<std::string>& text) { return text ? Value::string(*text) : Value(); }

}  // namespace

Value launch_request(const LaunchLine& line) {
    std::vector<Value> images;
    // Images keep their order; an empty list is written as [].
    for (const std::string& image : line.images) images.push_back(Value::string(image));
    return Value::object({{"type", Value::string("launch"), {}},
                          {"kind", Value::string(line.kind), {}},
                          {"cwd", Value::string(line.cwd), {}},
                          {"prompt", Value::string(line.prompt), {}},
                          {"screenshot", text_or_null(line.screenshot), {}},
                          {"images", Value::array(std::move(images)), {}},
                          {"model", text_or_null(line.model), {}},
                          {"context", text_or_null(line.context), {}},
                          {"toolkit", Value::boolean(line.toolkit), {}},
                          {"bus", Value::boolean(line.bus), {}},
                          {"computer", Value::boolean(line.computer), {}},
                          {"askFirst", Value::boolean(line.ask_first), {}},
                          {"background", Value::boolean(line.background), {}}});
}

Value send_text_request(const std::string& agent_id, const std::string& text,
                        const std::optional<std::string>& key) {
    // The key is always present, null when there is none, like the optional fields of a launch.
    return Value::object({{"type", Value::string("send"), {}},
                          {"agentId", Value::string(agent_id), {}},
                          {"text", Value::string(text), {}},
                          {"key", text_or_null(key), {}}});
}

}  // namespace app
