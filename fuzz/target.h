// The fuzz targets: one function per reader of outside input, fed any bytes.
// Each returns the fault it saw (a broken promise of the reader, such as an
// error text of more than one line) or "" when the reader behaved; a crash,
// a sanitizer report or a hang is a fault by itself.
//
// The same functions run under libFuzzer (driver.cpp, built by
// fuzz/CMakeLists.txt) and replay the kept inputs in the normal test suite
// (fuzz_replay_test.cpp of the engine's and the desktop's tests).
#pragma once

#include <string>
#include <string_view>

namespace fuzz {

// engine/: the request line of serve's standard input.
std::string request_line(std::string_view bytes);
// engine/: one card-pipe line.
std::string card_pipe_line(std::string_view bytes);
// engine/: a Claude Code hook input on standard input, and an event file.
std::string claude_hook(std::string_view bytes);
// engine/: a Codex notification passed as an argument.
std::string codex_hook(std::string_view bytes);
// engine/: the MCP line transport of `cards-mcp` with its server.
std::string mcp_line(std::string_view bytes);
// engine/: one answer of the computer-use driver's MCP server to Show me.
std::string cua_answer(std::string_view bytes);
// engine/: a transcript or session log as every tail reader reads it.
std::string transcripts(std::string_view bytes);
// engine/: the diagnostic report's privacy pass over any text.
std::string report_text(std::string_view bytes);
// engine/: the phone link's relay envelopes and message frames.
std::string phone_frames(std::string_view bytes);
// engine/: the phone host's relay messages and the frames of active phone sessions.
std::string phone_host(std::string_view bytes);
// engine/: the harness manifest and the token record of `vesmark-token`.
std::string harness_files(std::string_view bytes);
// engine/: one request object of a paired phone through the phone API.
std::string phone_api(std::string_view bytes);
// engine/: the account service's answers, access tokens, registry rows and push replies.
std::string account_answers(std::string_view bytes);
// desktop/: the records the desktop reads from the engine and its own files.
std::string desktop_records(std::string_view bytes);
// desktop/: a Markdown text from an agent or the AI service, into its layout job.
std::string desktop_markdown(std::string_view bytes);
// desktop/: the engine's output as the desktop's reader thread cuts and reads it.
std::string desktop_engine_output(std::string_view bytes);
// desktop/: a whole fixture document (--fixture) with its model, view state and inputs.
std::string desktop_fixture_document(std::string_view bytes);
// desktop/: a release's version texts and analytics.json.
std::string desktop_update_texts(std::string_view bytes);
// desktop/: the AI service's answer stream and error bodies as the ask client reads them.
std::string desktop_ask_stream(std::string_view bytes);
// desktop/: a picture file or a pasted picture, its header and its decode.
std::string desktop_pictures(std::string_view bytes);
// desktop/: one request to the browser sign-in's loopback server.
std::string desktop_sign_in_callback(std::string_view bytes);

}  // namespace fuzz
