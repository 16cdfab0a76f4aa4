// Rows and texts that several screens share: a saved conversation's row, the
// "via" line under an answer from the user's own key, and an Ask question
// that is cut to four rows until expanded.
#pragma once

#include <imgui.h>

#include <string>
#include <string_view>

#include "ui/components/response.h"
#include "ui/text/layout.h"

namespace components {

// What a recent-conversation row shows of a saved conversation.
struct RecentRowItem {
    std::string_view id;       // the conversation's id
    std::string_view title;    // its title
    std::string_view updated;  // RFC 3339 time it was last filed
    bool has_task = false;     // one of its turns has a task
};

// What the user did with the row this frame; the screen appends
// Action::OpenConversation or Action::DeleteConversation with the row's id.
struct RecentRowResult {
    Response response;    // the row
    bool open = false;    // clicked
    bool remove = false;  // "Delete" chosen in its context menu
};

RecentRowResult recent_row(const RecentRowItem& item, double now_ms);

// "via <source>" in Regular 10.5 at 55 %, with the tooltip
// "Your own <source> key answered; <source> bills you for it.".
Response via_line(std::string_view source);
std::string via_tooltip(std::string_view source);

// True when a question is shown cut until expanded: more than 180
// characters, or at most 180 with at least 3 line feeds.
bool is_long_question(std::string_view text);

// The question text of an Ask turn, cut to four rows until "Show more" is
// clicked; the flag lives in the toolkit's per-id memory under
// ("question-expanded", turn id) inside the enclosing layout.
void expandable_text(std::string_view turn_id, std::string_view question);

// The layout expandable_text draws for a width and expanded flag.
text::Layout question_layout(std::string_view question, float width, bool expanded);

// The id of a turn's expanded flag in the current layout.
ImGuiID expanded_id(std::string_view turn_id);
bool is_expanded(ImGuiID id);
void toggle_expanded(ImGuiID id, bool current);

}  // namespace components
