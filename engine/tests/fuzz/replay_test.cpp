// The fuzz targets' seeds and kept inputs (fuzz/corpus/<target> and
// fuzz/regressions/<target>) replayed through the same target functions, so
// a reader fault once found stays fixed without clang or libFuzzer.
#include "fuzz/replay.h"

#include "fuzz/target.h"

namespace {

using fuzz::replay;

TEST(FuzzReplay, RequestLine) { replay("request_line", fuzz::request_line); }
TEST(FuzzReplay, CardPipeLine) { replay("card_pipe_line", fuzz::card_pipe_line); }
TEST(FuzzReplay, ClaudeHook) { replay("claude_hook", fuzz::claude_hook); }
TEST(FuzzReplay, CodexHook) { replay("codex_hook", fuzz::codex_hook); }
TEST(FuzzReplay, McpLine) { replay("mcp_line", fuzz::mcp_line); }
TEST(FuzzReplay, CuaAnswer) { replay("cua_answer", fuzz::cua_answer); }
TEST(FuzzReplay, ReportText) { replay("report_text", fuzz::report_text); }
TEST(FuzzReplay, PhoneFrames) { replay("phone_frames", fuzz::phone_frames); }
TEST(FuzzReplay, PhoneHost) { replay("phone_host", fuzz::phone_host); }
TEST(FuzzReplay, HarnessFiles) { replay("harness_files", fuzz::harness_files); }
TEST(FuzzReplay, PhoneApi) { replay("phone_api", fuzz::phone_api); }
TEST(FuzzReplay, AccountAnswers) { replay("account_answers", fuzz::account_answers); }
TEST(FuzzReplay, Transcripts) { replay("transcripts", fuzz::transcripts); }

}  // namespace
