// The records of a hosted terminal session, as the pty host and its callers
// pass them through files and the session's socket:
//   Spec     <name>.spec.json in the pty folder: what program the host runs
//   Session  <name>.json in the pty folder: which host runs which program
//   Info     the host's reply to `info`: the hosted program's live state
// Each reader takes one complete text (or, for Info, one value) and gives the
// record or one error; keys match byte for byte, unknown keys are skipped, a
// key given twice, null, or a missing key rejects the whole record.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"

namespace model {

// One environment variable the host sets for its program.
struct EnvEntry {
    std::string name;   // never empty, never holds "="
    std::string value;  // any text without a NUL byte
};

// What a hosted session runs. It carries environment values, so its file is
// private to the user.
//
// No text of it may hold a NUL byte (the host could not hand it on unchanged),
// and every text must be UTF-8 (the file is JSON). Both the reader and the
// writer refuse a Spec that breaks these rules.
struct Spec {
    std::filesystem::path cwd;      // folder the program starts in
    std::filesystem::path program;  // the program to start
    std::vector<std::string> args;  // its arguments, in order; may be empty
    std::vector<EnvEntry> env;      // set on top of the inherited environment; may be empty

    // Reads the bytes of a description file: {"cwd","program","args","env"},
    // each pair of "env" a JSON array of exactly two strings.
    static pv::Result<Spec> from_json_text(std::string_view bytes);

    // The file's text: compact, keys in the order cwd, program, args, env.
    // Fails with "path contains invalid UTF-8 characters" for a cwd or program
    // that is not UTF-8, and otherwise, naming the key, when a text is not
    // UTF-8 or breaks the rules above.
    pv::Result<std::string> to_json_text() const;

    static const pv::json::Table<Spec>& json_table();
};

// The identity of a running pty host and of the program it hosts.
struct Session {
    std::string name;               // the session's name
    std::uint32_t host_pid = 0;     // the pty host's process id
    std::uint64_t host_start = 0;   // its start, seconds since the epoch; 0 when unknown
    std::uint32_t child_pid = 0;    // the hosted program's process id
    std::uint64_t child_start = 0;  // its start, seconds since the epoch; 0 when unknown

    // Reads the bytes of a session file.
    static pv::Result<Session> from_json_text(std::string_view bytes);

    // The file's text: compact, keys in the order name, hostPid, hostStart,
    // childPid, childStart.
    std::string to_json_text() const;

    static const pv::json::Table<Session>& json_table();
};

// The hosted program's live state, from the host's `info` reply.
struct Info {
    std::uint32_t child_pid = 0;           // the hosted program's process id
    std::uint64_t child_start = 0;         // its start, seconds since the epoch
    std::optional<std::string> child_tty;  // its terminal id, when known
    bool alive = false;                    // it has not exited yet

    // Reads the reply value: an object whose other members ("ok" among them)
    // are skipped.
    static pv::Result<Info> from_value(const pv::json::Value& v);

    // The host's reply, keys in ascending order as every reply of the
    // session's socket: {"alive","childPid","childStart","childTty","ok":true},
    // an unknown terminal id as null.
    pv::json::Sorted to_reply() const;

    static const pv::json::Table<Info>& json_table();
};

}  // namespace model
