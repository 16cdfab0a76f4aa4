// The files of hosted terminal sessions in the pty folder of the support
// folder (see model/pty_records.h for their text):
//   <name>.spec.json  what the host is to run; written by the session starter,
//                     read once and deleted by the host
//   <name>.json       the running host and its program; written by the host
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

// The pty folder of the support folder.
std::filesystem::path pty_dir();

// Writes <name>.spec.json. Fails on a name that is not a session name and on a
// Spec that its writer refuses, with nothing written.
pv::Status write_spec_file(std::string_view name, const model::Spec& spec);
pv::Status write_spec_file(const std::filesystem::path& dir, std::string_view name, const model::Spec& spec);

// The host's read of its description: reads <name>.spec.json and deletes it,
// so a description is used once. Fails with "the session's description is
// missing" when the file cannot be read (or the name is no session name), and
// with the reading error, leaving the file in place, when it does not read.
pv::Result<model::Spec> take_spec_file(std::string_view name);
pv::Result<model::Spec> take_spec_file(const std::filesystem::path& dir, std::string_view name);

// Writes <session.name>.json. Fails on a name that is not a session name.
pv::Status write_session_file(const model::Session& session);
pv::Status write_session_file(const std::filesystem::path& dir, const model::Session& session);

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
