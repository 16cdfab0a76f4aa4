// The Ask input box under the thread or the empty state. Signed out: the
// sign-in prompt with the account card. Signed in: the framed composer (the
// attached pictures, the Show me button, the question field with its hint,
// the paperclip, microphone and send buttons), the attachment problem line
// and the line that switches between replying to the last task's agent and
// asking Pyrvane. It edits the Ask text and its memo; all else is actions.
//
// Linux: Enter comes from the frame's input list; Ctrl and V are read from
// the window's key state; dropped files arrive as an event of the frame's
// input list; the amber outline shows while the memo says that files are
// held over the window.
//
// Threads: the UI thread, inside a frame (the pure rules anywhere).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "model/agents/agent.h"
#include "model/view_model.h"
#include "ui/panel/screen_context.h"

namespace ui::assistant {

// The agent the composer may reply to (the last task's agent, when it
// takes replies), or null.
const model::Agent* reply_candidate(const model::Model& model);

// The reply candidate unless the user chose to ask Pyrvane instead.
const model::Agent* reply_target(const model::Model& model);

// The field's hint.
std::string input_hint(const model::Model& model);

// Whether the send button is enabled for this text.
bool can_send(const model::Model& model, std::string_view text);

// The local paths among dropped items, in drop order (an item that is not an
// absolute path, such as an address, is left out).
std::vector<std::string> local_paths(const std::vector<std::string>& dropped);

void input_box(ScreenContext& ctx);

}  // namespace ui::assistant
