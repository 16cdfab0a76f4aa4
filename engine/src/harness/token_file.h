// The account session handed to the maker's harness through a file:
// <support>/vesmark-token.json, one line of compact JSON without a line end,
// {"accessToken":"...","expiresAt":<Unix seconds>}, mode 0600. Only the
// serving engine writes it (for every `vesmark.session` request), through
// pv::write_program_file (a fresh temporary file and a rename), so a reader
// sees the old record or the new one; a harness reads it by running
// `pyrvane-engine vesmark-token`.
//
// Threads: any.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "harness/access_token.h"

namespace harness {

// A token with this many seconds left, or fewer, is not handed out.
constexpr std::uint64_t kTokenMarginSeconds = 60;

// A token file longer than this is not read.
constexpr std::uint64_t kMaxTokenFileBytes = 64 * 1024;

// <support>/vesmark-token.json.
std::filesystem::path token_file_path();

// A session with an empty token counts as none. No session: the file is
// deleted. A session: the file is written (support folder created first).
// Then the account slot takes the session, or is emptied. Nothing fails: a
// session whose file could not be written is still kept in memory.
void write_token_file(const std::optional<AccountSession>& session);

// The line `vesmark-token` prints for a file's text at `now_s`: the record
// again, keys in order, and a line feed. None unless the text is one JSON
// object without repeated keys whose `accessToken` is a non-empty string and
// whose `expiresAt` is a non-negative integer greater than now + 60.
std::optional<std::string> token_line(std::string_view file_text, std::uint64_t now_s);

// The `vesmark-token` subcommand's work: the line for the file at the current
// time, or none (the caller prints nothing and exits 1).
std::optional<std::string> token_command();

}  // namespace harness
