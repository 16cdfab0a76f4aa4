// Codex's config.toml as the hook settings edit it: the document is read and
// checked by a full TOML parser, and only the top-level key `notify` is ever
// changed, as a splice of the text; every other byte stays as it was. After
// each edit the new text is read again and must hold the same document apart
// from `notify`, or the edit is refused.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace hooks {

// What the top-level `notify` holds.
struct NotifyValue {
    enum class Kind { missing, array, other };
    Kind kind = Kind::missing;         // no `notify`, an array, or any other value
    std::vector<std::string> strings;  // for an array: its text elements in order, others skipped
};

class CodexConfig {
public:
    // Reads the document. Failure: the parser's message with " at line L
    // column C" (text that is not UTF-8 is not TOML either).
    static pv::Result<CodexConfig> parse(std::string text);

    const std::string& text() const { return text_; }
    const NotifyValue& notify() const { return notify_; }

    // Sets the top-level `notify` to an array of these texts, replacing any
    // value: an existing top-level `notify = ...` keeps its place and only its
    // value changes; a `notify` table (its [notify...] sections and top-level
    // notify.x keys) is taken out; a new key goes after the last top-level
    // key, or at the top when there is none, on a line of its own.
    pv::Status set_notify(const std::vector<std::string>& argv);

    // Takes out the top-level `notify` (its whole line), if any.
    pv::Status remove_notify();

private:
    CodexConfig(std::string text, NotifyValue notify) : text_(std::move(text)), notify_(std::move(notify)) {}

    // Takes on the edited text once it reads back as expected.
    pv::Status adopt(std::string edited, const std::vector<std::string>* argv);

    std::string text_;    // the document as it stands
    NotifyValue notify_;  // what it holds at `notify`
};

// The words Codex's notify runs for the engine copy at `engine`: its path as
// text (bytes that are not UTF-8 replaced), "hook", "codex".
std::vector<std::string> codex_notify_argv(const std::string& engine_path);

// Whether a notify value is the engine's: an array with a text element that
// contains "pyrvane-engine".
bool is_engine_notify(const NotifyValue& notify);

}  // namespace hooks
