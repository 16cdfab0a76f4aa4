/*
 * Runs a loopback HTTP server that stands in for a model service, answering Messages API requests
 * at /messages and Responses API requests at /responses with scripted turns. Each POST handler
 * parses the JSON body without exceptions and finds the last user text and whether a tool result
 * was sent. It asks pick_turn what to say, then encodes the answer as a server-sent event stream
 * or one JSON message. Every request, including count_tokens calls and unknown paths, is recorded
 * through keep(), which appends under mu_ and wakes wait_for(). requests(), wait_for() and
 * summary() all read that same list. turns_ counts main text answers and supplies the number in
 * the default answer.
 */
#include "e2e/fake_model.h"

#include <nlohmann/json.hpp>
#include <sstream>

namespace e2e {

namespace {

using nlohmann::json;

// What the fake says next.
struct Turn {
    bool tool = false;  // a shell tool call, else text
    std::string text;   // the text answer
};

bool holds(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Chooses in a fixed order. A tool result always gets kToolDone, even when the prompt also holds a
// marker. Next the marker prompt gets a tool call with empty text, then the ask prompt gets
// kQuestion, and anything else gets a numbered answer. Matching is by substring, so a prompt
// holding both the marker and the ask text gets the tool call. Example: turn 3 with plain text
// gives "E2E answer 3.".
Turn pick_turn(const std::string& prompt, bool tool_result, int turn) {
    if (tool_result) return {false, kToolDone};
    if (holds(prompt, kMarkerPrompt)) return {true, ""};
    if (holds(prompt, kAskPrompt)) return {false, kQuestion};
    return {false, "E2E answer " + std::to_string(turn) + "."};
}

// One server-sent event: an event line, a data line with the JSON dumped on a single line, and the
// blank line that ends the event.
std::string sse(const std::string& event, const json& data) {
    return "event: " + event + "\ndata: " + data.dump() + "\n\n";
}

// The user's text of a Messages API content value; `tool_result` tells
// whether it carries a tool result.
std::string messages_text(const json& content, bool& tool_result) {
    // A plain string content is taken whole, and tool_result is left as it was.
    if (content.is_string()) return content.get<std::string>();
    std::string text;
    // Content that is neither a string nor an array yields empty text.
    if (!content.is_array()) return text;
    for (const auto& block : content) {
        if (!block.is_object()) continue;
        const std::string type = block.value("type", "");
        // tool_result is only ever set to true here, never cleared, so the caller must start it at
        // false.
        if (type == "tool_result") tool_result = true;
        if (type == "text" && block.contains("text") && block["text"].is_string()) {
            const std::string t = block["text"].get<std::string>();
            // Text blocks beginning with <system-reminder> are dropped, and the rest are joined
            // with newlines, so blocks "a" and "b" give "a\nb".
            if (t.rfind("<system-reminder>", 0) == 0) continue;  // the agent's own notes
            if (!text.empty()) text += "\n";
            text += t;
        }
    }
    return text;
}

// True only when the tools array holds an object whose name equals `name`; a missing or non-array
// tools field counts as not offered.
bool offers_tool(const json& body, const std::string& name) {
    if (!body.contains("tools") || !body["tools"].is_array()) return false;
    for (const auto& t : body["tools"])
        if (t.is_object() && t.value("name", "") == name) return true;
    return false;
}

// The Messages API answer: a text block, or a Bash tool call.
std::string messages_stream(const Turn& turn, const std::string& model, int n) {
    // n is the request's position in the kept list, so ids such as msg_e2e3 differ from request to
    // request.
    const std::string id = "msg_e2e" + std::to_string(n);
    // Events follow the Messages API order: message_start with empty content, then one content
    // block at index 0 (start, delta, stop), then message_delta with the stop reason, then
    // message_stop.
    std::string out = sse("message_start", {{"type", "message_start"},
                                            {"message",
                                             {{"id", id},
                                              {"type", "message"},
                                              {"role", "assistant"},
                                              {"model", model},
                                              {"content", json::array()},
                                              {"stop_reason", nullptr},
                                              {"stop_sequence", nullptr},
                                              {"usage", {{"input_tokens", 12}, {"output_tokens", 1}}}}}});
    if (turn.tool) {
        // The block start carries an empty input object, and the whole command JSON arrives in a
        // single input_json_delta, so the command is only in the delta.
        const json input = {{"command", kMarkerCommand}, {"description", "Create the marker file"}};
        out += sse("content_block_start", {{"type", "content_block_start"},
                                           {"index", 0},
                                           {"content_block",
                                            {{"type", "tool_use"},
                                             {"id", "toolu_e2e" + std::to_string(n)},
                                             {"name", "Bash"},
                                             {"input", json::object()}}}});
        out += sse("content_block_delta",
                   {{"type", "content_block_delta"},
                    {"index", 0},
                    {"delta", {{"type", "input_json_delta"}, {"partial_json", input.dump()}}}});
    } else {
        out += sse("content_block_start", {{"type", "content_block_start"},
                                           {"index", 0},
                                           {"content_block", {{"type", "text"}, {"text", ""}}}});
        out += sse("content_block_delta", {{"type", "content_block_delta"},
                                           {"index", 0},
                                           {"delta", {{"type", "text_delta"}, {"text", turn.text}}}});
    }
    out += sse("content_block_stop", {{"type", "content_block_stop"}, {"index", 0}});
    // stop_reason tool_use marks a turn that ends in a tool call; end_turn marks a finished text
    // answer.
    out += sse("message_delta",
               {{"type", "message_delta"},
                {"delta", {{"stop_reason", turn.tool ? "tool_use" : "end_turn"}, {"stop_sequence", nullptr}}},
                {"usage", {{"output_tokens", 8}}}});
    out += sse("message_stop", {{"type", "message_stop"}});
    return out;
}

// The non-streamed answer is always one text block with stop_reason end_turn.
json messages_whole(const Turn& turn, const std::string& model, int n) {
    return {{"id", "msg_e2e" + std::to_string(n)},
            {"type", "message"},
            {"role", "assistant"},
            {"model", model},
            {"content", json::array({{{"type", "text"}, {"text", turn.text}}})},
            {"stop_reason", "end_turn"},
            {"stop_sequence", nullptr},
            {"usage", {{"input_tokens", 12}, {"output_tokens", 8}}}};
}

// The user's text of a Responses API input list and whether its last item is
// a tool's output.
std::string responses_text(const json& input, bool& tool_result) {
    // A string input is taken whole as the user text.
    if (input.is_string()) return input.get<std::string>();
    if (!input.is_array() || input.empty()) return "";
    const json& last = input.back();
    const std::string type = last.value("type", "");
    // Only the last item decides tool_result. When it is a function or custom tool output, the
    // text is empty, and pick_turn then answers kToolDone.
    if (type == "function_call_output" || type == "custom_tool_call_output") {
        tool_result = true;
        return "";
    }
    // The last user message.
    for (auto it = input.rbegin(); it != input.rend(); ++it) {
        // Walks from the newest item back, skipping non-objects and items whose role is not user.
        if (!it->is_object() || it->value("role", "") != "user") continue;
        std::string text;
        // Text parts are concatenated without a separator, unlike messages_text.
        if ((*it)["content"].is_array())
            for (const auto& c : (*it)["content"])
                if (c.is_object() && c.contains("text") && c["text"].is_string())
                    text += c["text"].get<std::string>();
        // A user message whose text begins with '<' is skipped, and the search goes on to earlier
        // messages. An empty text has no '<' at position 0, so it is returned as it is.
        if (text.rfind("<", 0) == 0) continue;  // the agent's own context (environment, instructions)
        return text;
    }
    // No qualifying user message gives empty text.
    return "";
}

// Always streams one completed assistant message at output index 0. The same item object goes in
// both the added and the done events, and the whole text goes in one delta.
std::string responses_stream(const Turn& turn, int n) {
    const std::string id = "resp_e2e" + std::to_string(n);
    const json item = {
        {"type", "message"},
        {"role", "assistant"},
        {"id", "msg_e2e" + std::to_string(n)},
        {"status", "completed"},
        {"content",
         json::array({{{"type", "output_text"}, {"text", turn.text}, {"annotations", json::array()}}})}};
    std::string out = sse("response.created", {{"type", "response.created"}, {"response", {{"id", id}}}});
    out += sse("response.output_item.added",
               {{"type", "response.output_item.added"}, {"output_index", 0}, {"item", item}});
    out += sse("response.output_text.delta", {{"type", "response.output_text.delta"},
                                              {"output_index", 0},
                                              {"content_index", 0},
                                              {"delta", turn.text}});
    out += sse("response.output_item.done",
               {{"type", "response.output_item.done"}, {"output_index", 0}, {"item", item}});
    // total_tokens is the sum of the input and output counts: 12 + 8 = 20.
    out += sse("response.completed", {{"type", "response.completed"},
                                      {"response",
                                       {{"id", id},
                                        {"usage",
                                         {{"input_tokens", 12},
                                          {"input_tokens_details", {{"cached_tokens", 0}}},
                                          {"output_tokens", 8},
                                          {"output_tokens_details", {{"reasoning_tokens", 0}}},
                                          {"total_tokens", 20}}}}}});
    return out;
}

// The whole body is built before sending. The chunked provider writes it in one call, closes the
// stream with done(), and returns true so the server does not treat it as a failure. The lambda
// owns the moved body, so the text outlives this call.
void send_stream(httplib::Response& res, std::string body) {
    res.set_header("Cache-Control", "no-cache");
    res.set_chunked_content_provider("text/event-stream",
                                     [body = std::move(body)](std::size_t, httplib::DataSink& sink) {
                                         sink.write(body.data(), body.size());
                                         sink.done();
                                         return true;
                                     });
}

}  // namespace

FakeModel::FakeModel() {
    // httplib matches the whole path against the regex, so this route takes /messages and
    // /v1/messages, while /v1/messages/count_tokens goes to its own route below.
    server_.Post(R"(/(v1/)?messages)", [this](const httplib::Request& req, httplib::Response& res) {
        ModelRequest kept;
        kept.path = req.path;
        kept.body = req.body;
        // Invalid JSON becomes a discarded value instead of throwing, and it fails the object
        // check below.
        const json body = json::parse(req.body, nullptr, false);
        // A malformed body is still kept, as a non-main request with no prompt, before the 400
        // error answer.
        if (!body.is_object() || !body.contains("messages") || !body["messages"].is_array() ||
            body["messages"].empty()) {
            keep(std::move(kept));
            res.status = 400;
            res.set_content(
                R"({"type":"error","error":{"type":"invalid_request_error","message":"bad body"}})",
                "application/json");
            return;
        }
        // The last user message (the agent may put messages of other roles
        // after it, such as its environment notes).
        bool tool_result = false;
        std::string text;
        // Only the last user message counts. If no message has role user, text stays empty and
        // tool_result stays false.
        for (auto it = body["messages"].rbegin(); it != body["messages"].rend(); ++it) {
            if (!it->is_object() || it->value("role", "") != "user") continue;
            text = messages_text(it->value("content", json()), tool_result);
            break;
        }
        // A request is a main turn only when it offers a tool named Bash. Any other request gets
        // the fixed side answer and leaves turns_ unchanged.
        kept.main = offers_tool(body, "Bash");
        int n = 0;
        Turn turn;
        {
            // n and the turn number are read under mu_, so concurrent handlers see consistent
            // counts. n is one past the number of requests kept so far.
            std::lock_guard lock(mu_);
            n = static_cast<int>(requests_.size()) + 1;
            if (kept.main) {
                // pick_turn gets turns_ + 1, the number this answer would carry. turns_ grows only
                // for plain text answers to user prompts, so tool calls and kToolDone replies
                // leave it unchanged. Example: after two answered prompts, a third plain prompt
                // gets "E2E answer 3." and turns_ becomes 3.
                turn = pick_turn(text, tool_result, turns_ + 1);
                if (!turn.tool && !tool_result) ++turns_;
            } else {
                turn = {false, "E2E side answer."};
            }
        }
        kept.prompt = text;
        // A short form of the answer, "tool:Bash" or "text:" plus the text, read by summary() and
        // by wait_for() predicates.
        kept.answer = turn.tool ? "tool:Bash" : "text:" + turn.text;
        // A missing model falls back to claude-e2e, and a missing stream flag means one whole JSON
        // answer.
        const std::string model = body.value("model", "claude-e2e");
        const bool stream = body.value("stream", false);
        // The request is kept before the answer is written, so a test waiting on it may go on
        // while the response is still being sent.
        keep(std::move(kept));
        if (stream)
            send_stream(res, messages_stream(turn, model, n));
        else
            res.set_content(messages_whole(turn, model, n).dump(), "application/json");
    });
    // count_tokens requests are kept as non-main and always answered with the same fixed count.
    server_.Post(R"(/(v1/)?messages/count_tokens)",
                 [this](const httplib::Request& req, httplib::Response& res) {
                     keep(ModelRequest{req.path, req.body, false, "", ""});
                     res.set_content(R"({"input_tokens":12})", "application/json");
                 });
    server_.Post(R"(/(v1/)?responses)", [this](const httplib::Request& req, httplib::Response& res) {
        ModelRequest kept;
        kept.path = req.path;
        kept.body = req.body;
        // Invalid JSON or a non-object body gives empty text and a non-main request, not an error.
        const json body = json::parse(req.body, nullptr, false);
        bool tool_result = false;
        const std::string text =
            body.is_object() ? responses_text(body.value("input", json()), tool_result) : "";
        // Here main means any non-empty tools array, whatever the tools are called.
        kept.main =
            body.is_object() && body.contains("tools") && body["tools"].is_array() && !body["tools"].empty();
        int n = 0;
        Turn turn;
        {
            std::lock_guard lock(mu_);
            n = static_cast<int>(requests_.size()) + 1;
            // The answer is always forced to text. The marker prompt, which pick_turn maps to a
            // tool call with empty text, is answered with kToolDone instead.
            turn = pick_turn(text, tool_result, turns_ + 1);
            turn.tool = false;  // Codex turns are answered with text only
            if (turn.text.empty()) turn.text = kToolDone;
            // Non-main requests still go through pick_turn, but only main requests without a tool
            // result advance turns_.
            if (kept.main && !tool_result) ++turns_;
        }
        kept.prompt = text;
        kept.answer = "text:" + turn.text;
        keep(std::move(kept));
        // Always streamed, whatever the body asks for.
        send_stream(res, responses_stream(turn, n));
    });
    // Anything else is kept and refused, so that a test can see what an
    // agent asked for.
    auto other = [this](const httplib::Request& req, httplib::Response& res) {
        // Method and path are stored together in path, e.g. "GET /x", which sets these apart from
        // the bare paths of the handled routes.
        keep(ModelRequest{req.method + " " + req.path, req.body, false, "", ""});
        res.status = 404;
        res.set_content(R"({"error":"not here"})", "application/json");
    };
    // Catch-all routes are registered after the specific ones; httplib tries handlers in
    // registration order, so the specific POST routes win.
    server_.Get(".*", other);
    server_.Post(".*", other);
    // A failed bind leaves port_ at 0, so running() is false and no thread starts; the destructor
    // still works because thread_ is then not joinable.
    port_ = server_.bind_to_any_port("127.0.0.1");
    if (port_ <= 0) {
        port_ = 0;
        return;
    }
    // The listener runs on its own thread. The constructor polls up to 5000 times at 1 ms until
    // the server reports running, so the accept loop has started before the constructor returns.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    for (int i = 0; i < 5000 && !server_.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeModel::~FakeModel() {
    // stop() makes listen_after_bind return, which lets the thread be joined.
    server_.stop();
    if (thread_.joinable()) thread_.join();
}

// Appends under mu_ and wakes every waiter, so each wait_for re-checks its predicate.
void FakeModel::keep(ModelRequest r) {
    std::lock_guard lock(mu_);
    requests_.push_back(std::move(r));
    cv_.notify_all();
}

// Returns a copy taken under the lock, so the caller can read it while requests keep arriving.
std::vector<ModelRequest> FakeModel::requests() const {
    std::lock_guard lock(mu_);
    return requests_;
}

// The predicate is run over every kept request, old ones included, at once and again after each
// keep(). It runs while mu_ is held, so `want` must not call back into this object.
bool FakeModel::wait_for(const std::function<bool(const ModelRequest&)>& want,
                         std::chrono::milliseconds limit) {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, limit, [&] {
        for (const auto& r : requests_)
            if (want(r)) return true;
        return false;
    });
}

// One line per request: path, a main flag, the first 80 characters of the prompt and the short
// answer.
std::string FakeModel::summary() const {
    std::ostringstream out;
    std::lock_guard lock(mu_);
    for (const auto& r : requests_)
        out << r.path << (r.main ? " main" : "") << " prompt=[" << r.prompt.substr(0, 80) << "] -> "
            << r.answer << "\n";
    return out.str();
}

}  // namespace e2e
