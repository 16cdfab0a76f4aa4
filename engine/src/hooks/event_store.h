// The hook event files: one file per agent session in the `events` folder of
// the support folder, always holding the latest event of that session. The
// short-lived `hook` processes write them; the serving engine only reads them
// (event_files.h). There is no lock: every write replaces the whole file
// atomically, so a reader sees the old event or the new one, and of two hook
// processes of one session that overlap the later rename wins.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/hook_event.h"

namespace hooks {

// The events folder: the support folder joined with "events".
std::filesystem::path events_dir();

// The session key of an event: its session id when it has one, else "pid"
// and the first ancestor (the hook's parent) in decimal, or "pid0" without
// ancestors; of that only ASCII letters, digits and "-" are kept, so the key
// is always one plain path segment (it may be empty).
std::string session_key(const std::optional<std::string>& session_id,
                        const std::vector<std::uint32_t>& ancestors);

// The event file "<source>-<key>.json" in the events folder, or in `dir`.
std::filesystem::path event_path(std::string_view source, const std::optional<std::string>& session_id,
                                 const std::vector<std::uint32_t>& ancestors);
std::filesystem::path event_path(const std::filesystem::path& dir, std::string_view source,
                                 const std::optional<std::string>& session_id,
                                 const std::vector<std::uint32_t>& ancestors);

// The event in the file, or none when the file is missing, is no regular
// file, cannot be read or does not read as one event. Nothing is reported.
std::optional<model::HookEvent> read_event(const std::filesystem::path& path);

// Lets a new event take over from the stored event of its session, so that
// consecutive events of one state keep the time the state began: when the new
// event is Claude Code's, has no prompt id, and has the stored state and
// question kind and (where it has them) the stored question and message, it
// takes the stored `at`, and the question, detail, prompt id, choices and
// message it lacks. Otherwise nothing changes. Codex events never inherit.
void inherit_from_stored(model::HookEvent& fresh, const model::HookEvent& stored);

// Stores the event as its session's file in the events folder (or `dir`),
// merged with the stored one (inherit_from_stored), as one compact line.
// Errors: the folder's creation or check, "the session id is too long for a
// file name" (more than 255 bytes of file name), "the hook source is not a
// plain word" (a source that would leave the folder), and the atomic write's.
pv::Status store_event(const model::HookEvent& event);
pv::Status store_event(const std::filesystem::path& dir, const model::HookEvent& event);

}  // namespace hooks
