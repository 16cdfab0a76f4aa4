// The files of hosted terminal sessions in the pty folder of the support
// folder (see model/pty_records.h for their text):
//   <name>.spec.json  what the host is to run; written by the session starter,
//                     read once and deleted by the host
//   <name>.json       the running host and its program; written by the host
//                     once its program runs, removed at its normal end
//   <name>.ended      "ended": the mark of a host's normal end; stays
//   <name>.error.txt  why a host failed: its error with every cause
// Session names follow pty::valid_session_name before any path is built from
// them. Both files are written 0600 in a 0700 folder: a description carries
// environment values.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "model/pty_records.h"

namespace pty {

// The pty folder of the support folder: <support>/pty.
std::filesystem::path state_dir();

// Writes <name>.spec.json. Fails with "invalid session name" on a name that
// is not a session name and on a Spec that its writer refuses, with nothing
// written.
pv::Status write_spec_file(std::string_view name, const model::Spec& spec);
pv::Status write_spec_file(const std::filesystem::path& dir, std::string_view name, const model::Spec& spec);

// The host's read of its description: reads <name>.spec.json and deletes it,
// so a description is used once (a failed removal is ignored). Fails with
// "invalid session name"; with "the session's description is missing" and
// the system error as its cause when the file cannot be read; and with the
// reading error, leaving the file in place, when it does not read.
pv::Result<model::Spec> take_spec_file(std::string_view name);
pv::Result<model::Spec> take_spec_file(const std::filesystem::path& dir, std::string_view name);

// Writes <session.name>.json privately and atomically. Fails with "invalid
// session name" on a name that is not a session name.
pv::Status write_session_file(const model::Session& session);
pv::Status write_session_file(const std::filesystem::path& dir, const model::Session& session);

// The host's end: writes <name>.ended holding "ended" atomically; removes
// <name>.json, ignoring a failure.
pv::Status write_ended_marker(const std::filesystem::path& dir, std::string_view name);
void remove_session_file(const std::filesystem::path& dir, std::string_view name);

// The host's failure text: <name>.error.txt replaced by a plain write (never
// through a link; 0600 when new). A failure is ignored, as is a name that is
// not a session name.
void write_error_text(const std::filesystem::path& dir, std::string_view name, std::string_view text);

// The session of one entry of the pty folder when it is a live hosted
// session: its name ends in ".json" but not ".spec.json" (case counts), it is
// a regular file of at most 64 KiB that reads as a Session, the session's
// name is a session name and its host process runs with the recorded start
// time (session_alive). Nothing otherwise; the file is left in place.
std::optional<model::Session> live_session_entry(const std::filesystem::path& entry,
                                                 const std::filesystem::path& proc_root = "/proc");

// The live sessions of the pty folder (live_session_entry of each entry), in
// listing order; empty when the folder cannot be listed.
std::vector<model::Session> session_files();
std::vector<model::Session> session_files(const std::filesystem::path& dir,
                                          const std::filesystem::path& proc_root);

}  // namespace pty
