// Which messages the card of an Ask turn's task shows: the followed agent's
// chat or the task's own transcript, narrowed to the agent's replies since a
// prompt sent to a running agent went in, or without the launch prompt that
// opens a new session's transcript. No toolkit state is used.
#pragma once

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/agents/agent.h"
#include "model/agents/chat.h"
#include "model/ask/task_link.h"

namespace ui::assistant {

// The messages to choose from: the followed chat's when `follow` is set, an
// agent was found, the chat is that agent's and not empty; else the task's
// transcript.
std::span<const model::ChatMessage> task_source(const model::TaskLink& task, const model::Agent* agent,
                                                const std::optional<model::Chat>& chat, bool follow);

// The messages shown of `messages`. For a sent prompt: the ones after the
// newest user message that carries the prompt (its first 60 characters,
// trimmed) or the bus's word, stamped no earlier than two seconds before
// sent_at (times compared as instants; an unstamped copy, or one whose stamp
// or sent_at does not read, counts when it carries the prompt); none when no
// message qualifies. For a launched task: all, without a first user message
// that is the prompt once the context notes are cut and the text trimmed.
std::vector<model::ChatMessage> shown_task_messages(const model::TaskLink& task,
                                                    std::span<const model::ChatMessage> messages);

// The first `count` characters (Unicode scalar values) of a text; a
// malformed byte counts as one character.
std::string_view first_characters(std::string_view text, std::size_t count);

}  // namespace ui::assistant
