// The launch and model-list requests.
#include <gtest/gtest.h>

#include "model/request.h"
#include "request_rows.h"

namespace {

using model::AgentKind;
using model::Request;
using request_rows::ErrorRow;
using request_rows::expect_errors;
using request_rows::expect_reads;
using request_rows::ReadRow;

// Sets only the four keys a launch line must carry. Every other field keeps the default of a
// default-constructed Launch, which launch-1.1 shows is also what the reader fills in when those
// keys are absent.
Request::Launch launch(std::string id, AgentKind kind, std::string cwd, bool background) {
    Request::Launch l;
    l.request_id = std::move(id);
    l.kind = kind;
    l.cwd = std::move(cwd);
    l.background = background;
    return l;
}

TEST(LaunchRequests, Read) {
    // `full` gives every field a non-default value so that launch-1.2 shows each key landing in
    // its own field. Note that `computer` is false here while toolkit, bus and askFirst are true.
    Request::Launch full = launch("shell-3", AgentKind::Vesmark, "/w", false);
    full.prompt = "fix it";
    full.screenshot = "/s/a.png";
    full.images = {"/s/b.png", "/s/c.png"};
    full.model = "m-1";
    full.context = "more";
    full.toolkit = full.bus = full.ask_first = true;
    full.computer = false;
    full.timeout_ms = 100'000;
    // An explicit timeoutMs of 0 is kept rather than replaced by the default, and an empty images
    // array equals giving none.
    Request::Launch empty_images_zero_time = launch("s", AgentKind::Claude, "/w", true);
    empty_images_zero_time.timeout_ms = 0;

    // Null for prompt, screenshot, model and context reads as absent (launch-1.3), but null is
    // refused for images, computer and timeoutMs (launch-2.5, 2.7 and 2.12). Unknown keys such as
    // "unknown" are skipped.
    const ReadRow<Request::Launch> rows[] = {
        // Only the four required keys: every default.
        {"launch-1.1", R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true})",
         launch("s", AgentKind::Claude, "/w", true)},
        {"launch-1.2",
         R"({"type":"launch","requestId":"shell-3","kind":"vesmark","cwd":"/w","prompt":"fix it","screenshot":"/s/a.png",)"
         R"("images":["/s/b.png","/s/c.png"],"model":"m-1","context":"more","toolkit":true,"bus":true,"computer":false,)"
         R"("askFirst":true,"background":false,"timeoutMs":100000,"unknown":[null]})",
         full},
        {"launch-1.3",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"images":[],"timeoutMs":0,)"
         R"("prompt":null,"screenshot":null,"model":null,"context":null})",
         empty_images_zero_time},
    };
    expect_reads<Request::Launch>(rows);

    // The aggregate holds requestId, then kind. Key order in the line and extra keys like "extra"
    // do not matter.
    static const ReadRow<Request::Models> models[] = {
        {"models-1.1", R"({"type":"models","requestId":"s","kind":"codex"})", {"s", AgentKind::Codex}},
        {"models-1.2",
         R"({"type":"models","kind":"muse","requestId":"s","extra":1})",
         {"s", AgentKind::Muse}},
    };
    expect_reads<Request::Models>(models);
}

TEST(LaunchRequests, Rejected) {
    // The 18 agent kinds, in the order the reader lists them in its messages.
    const std::string kinds =
        "one of `claude`, `codex`, `opencode`, `pi`, `gemini`, `grok`, `cursor`, `qwen`, `goose`, `aider`, "
        "`amp`, "
        "`copilot`, `kimi`, `droid`, `crush`, `auggie`, `muse`, `vesmark`";
    // `Claude` (6 bytes) and `claude ` (7 bytes) appear only by their length, while `gpt` in
    // models-2.3 is quoted as sent.
    const std::string capital = "unknown variant `<6 bytes>`, expected " + kinds;
    const std::string blank = "unknown variant `<7 bytes>`, expected " + kinds;
    const std::string null_kind = "invalid type: null, expected " + kinds;
    const std::string models_kind = "unknown variant `gpt`, expected " + kinds;
    // launch-2.1 carries every key except background, so background is required even though it is
    // a boolean. When several keys are absent the message names requestId, then kind, then cwd
    // (launch-2.2 to 2.4). timeoutMs takes only non-negative whole numbers: -1, 1.5 and null all
    // fail as u64. A key given twice fails even when the two values differ, and none of these
    // member faults carry a position.
    const ErrorRow rows[] = {
        {"launch-2.1",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","prompt":"p","screenshot":"x","images":[],)"
         R"("model":"m","context":"c","toolkit":true,"bus":true,"computer":true,"askFirst":true,"timeoutMs":1})",
         "missing field `background`"},
        {"launch-2.2", R"({"type":"launch"})", "missing field `requestId`"},
        {"launch-2.3", R"({"type":"launch","requestId":"s","background":true})", "missing field `kind`"},
        {"launch-2.4", R"({"type":"launch","requestId":"s","kind":"claude","background":true})",
         "missing field `cwd`"},
        {"launch-2.5",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"images":null})",
         "invalid type: null, expected a sequence"},
        {"launch-2.6",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"images":[1]})",
         "invalid type: integer `1`, expected a string"},
        {"launch-2.7",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"computer":null})",
         "invalid type: null, expected a boolean"},
        {"launch-2.8", R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":"true"})",
         "invalid type: string, expected a boolean"},
        {"launch-2.9", R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":null})",
         "invalid type: null, expected a boolean"},
        {"launch-2.10",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"timeoutMs":-1})",
         "invalid value: integer `-1`, expected u64"},
        {"launch-2.11",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"timeoutMs":1.5})",
         "invalid type: floating point `1.5`, expected u64"},
        {"launch-2.12",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"timeoutMs":null})",
         "invalid type: null, expected u64"},
        {"launch-2.13", R"({"type":"launch","requestId":"s","kind":"claude","cwd":null,"background":true})",
         "invalid type: null, expected a string"},
        {"launch-2.14",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"prompt":3})",
         "invalid type: integer `3`, expected a string"},
        {"launch-2.15", R"({"type":"launch","requestId":"s","kind":"Claude","cwd":"/w","background":true})",
         capital},
        {"launch-2.16", R"({"type":"launch","requestId":"s","kind":"claude ","cwd":"/w","background":true})",
         blank},
        {"launch-2.17", R"({"type":"launch","requestId":"s","kind":null,"cwd":"/w","background":true})",
         null_kind},
        {"launch-2.18",
         R"({"type":"launch","requestId":"s","kind":"claude","cwd":"/w","background":true,"bus":true,"bus":false})",
         "duplicate field `bus`"},
        {"models-2.1", R"({"type":"models","kind":"claude"})", "missing field `requestId`"},
        {"models-2.2", R"({"type":"models","requestId":"s"})", "missing field `kind`"},
        {"models-2.3", R"({"type":"models","requestId":"s","kind":"gpt"})", models_kind},
    };
    expect_errors(rows);
}

}  // namespace
