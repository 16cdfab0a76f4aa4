/*
 * Builds each session file's path from a folder, a checked session name and a fixed suffix, then
 * writes, reads or removes it through the common file helpers. The writers and take_spec_file
 * check the name first and return an error before touching the disk, while the remover and the
 * error-text writer return nothing and skip a bad name. The overloads without a folder use
 * state_dir(). session_files lists the folder and keeps each entry that live_session_entry
 * accepts.
 */
#include "pty/session_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/atomic_write.h"
#include "common/private_file.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "common/write_all.h"
#include "platform/support.h"
#include "pty/session_alive.h"
#include "readers/small_file.h"

namespace pty {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kSpecSuffix = ".spec.json";
constexpr std::string_view kSessionSuffix = ".json";
// Caps how much of a spec file or a session file is read.
constexpr std::uint64_t kMaxSessionFileBytes = 64 * 1024;  // a session file is a few dozen bytes
constexpr std::string_view kEndedSuffix = ".ended";
constexpr std::string_view kErrorSuffix = ".error.txt";
constexpr std::string_view kEndedText = "ended";

pv::Error bad_name() { return pv::Error("invalid session name"); }

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

fs::path state_dir() { return platform::support_dir() / "pty"; }

pv::Status write_spec_file(std::string_view name, const model::Spec& spec) {
    return write_spec_file(state_dir(), name, spec);
}

pv::Status write_spec_file(const fs::path& dir, std::string_view name, const model::Spec& spec) {
    if (!valid_session_name(name)) return bad_name();
    // A Spec that its writer refuses returns here, before any file exists.
    std::string text = PV_TRY(spec.to_json_text());
    return pv::write_private_file(dir / (std::string(name) + std::string(kSpecSuffix)), text);
}

pv::Result<model::Spec> take_spec_file(std::string_view name) { return take_spec_file(state_dir(), name); }

pv::Result<model::Spec> take_spec_file(const fs::path& dir, std::string_view name) {
    if (!valid_session_name(name)) return bad_name();
    const fs::path file = dir / (std::string(name) + std::string(kSpecSuffix));
    auto bytes = pv::read_whole_file(file, kMaxSessionFileBytes);
    // A read that failed with a system error keeps that errno as the cause, and any other failure
    // keeps its own error under the same context; in both cases the file stays.
    if (!bytes.ok()) {
        const int err = bytes.error().sys_errno;
        if (err != 0) return pv::Error::from_errno("the session's description is missing", err);
        return std::move(bytes).error().context("the session's description is missing");
    }
    // A description that does not parse returns here, so the file is deleted only after it has
    // read as a Spec.
    model::Spec spec = PV_TRY(model::Spec::from_json_text(*bytes));
    ::unlink(file.c_str());  // used once; a file that stays is never read again by this host
    return spec;
}

pv::Status write_session_file(const model::Session& session) {
    return write_session_file(state_dir(), session);
}

pv::Status write_session_file(const fs::path& dir, const model::Session& session) {
    if (!valid_session_name(session.name)) return bad_name();
    return pv::write_private_file(dir / (session.name + std::string(kSessionSuffix)), session.to_json_text());
}

pv::Status write_ended_marker(const fs::path& dir, std::string_view name) {
    if (!valid_session_name(name)) return bad_name();
    // Written atomically, so a reader finds either no marker or the whole word "ended".
    return pv::write_file_atomic(dir / (std::string(name) + std::string(kEndedSuffix)), kEndedText,
                                 pv::FileMode::private_file);
}

void remove_session_file(const fs::path& dir, std::string_view name) {
    if (!valid_session_name(name)) return;
    ::unlink((dir / (std::string(name) + std::string(kSessionSuffix))).c_str());
}

void write_error_text(const fs::path& dir, std::string_view name, std::string_view text) {
    if (!valid_session_name(name)) return;
    const fs::path file = dir / (std::string(name) + std::string(kErrorSuffix));
    (void)pv::write_private_file(file, text);
}

std::vector<model::Session> session_files() { return session_files(state_dir(), "/proc"); }

std::optional<model::Session> live_session_entry(const fs::path& entry, const fs::path& proc_root) {
    // extension() gives only the last dot part, so "a.spec.json" also passes here as ".json"; the
    // next check turns spec files away.
    if (entry.extension() != kSessionSuffix) return std::nullopt;
    // The file name is compared as lossy UTF-8 text, so bytes that are not UTF-8 cannot stop the
    // suffix check.
    if (ends_with(pv::utf8_lossy(entry.filename().native()), kSpecSuffix)) return std::nullopt;
    std::optional<std::string> text = readers::read_small_text(entry, kMaxSessionFileBytes);
    if (!text) return std::nullopt;
    auto session = model::Session::from_json_text(*text);
    if (!session.ok() || !session_alive(proc_root, *session)) return std::nullopt;  // checks the name too
    return std::move(session).value();
}

std::vector<model::Session> session_files(const fs::path& dir, const fs::path& proc_root) {
    std::vector<model::Session> out;
    std::error_code ec;
    // A folder that is missing or cannot be listed sets ec and gives the empty list. An error
    // while stepping ends the loop and keeps the sessions found so far.
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    for (const fs::directory_iterator end; !ec && it != end; it.increment(ec))
        if (auto session = live_session_entry(it->path(), proc_root)) out.push_back(std::move(*session));
    return out;
}

}  // namespace pty
