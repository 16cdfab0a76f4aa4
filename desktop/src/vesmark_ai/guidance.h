// The Show me question's receiver: it gathers the streamed answer into a
// text and the guidance into one JSON object that the worker posts to the UI
// thread once the stream has ended.
//
//   {"guidance": <value or null>, "instruction": <first 500 characters>,
//    "goalId": ..., "via": ..., "error": ...}   (the last three when they apply)
//
// Threads: runs on the question's worker thread; the stop flag is shared
// with the UI thread.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include "common/json/writer.h"
#include "vesmark_ai/events.h"

namespace vesmark_ai {

// The most characters of the answer that go into "instruction".
inline constexpr std::size_t kInstructionChars = 500;

// The object before the question starts: {"guidance": null}.
pv::json::Sorted guidance_result_start();

// One event: a text piece is appended to `answer`; guidance replaces
// "guidance" (and sets "goalId" when it has one); via sets "via"; a task
// suggestion is ignored. Once `stop` is set the event is dropped and the
// stream asked to stop.
Flow guidance_to_json(const std::atomic<bool>& stop, std::string& answer, pv::json::Sorted& result,
                      const AskEvent& event);

// After the stream: "instruction" = the first 500 characters of the answer
// (never cutting a character), and "error" = the failure's text when the
// question failed.
void finish_guidance_result(pv::json::Sorted& result, std::string_view answer,
                            const std::optional<std::string>& error);

}  // namespace vesmark_ai
