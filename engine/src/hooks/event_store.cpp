/*
 * Names, reads and writes the per-session hook event files. store_event builds the file name from
 * the source and session_key. It refuses names that would leave the folder or exceed 255 bytes. It
 * then reads any event stored under that name, merges it through inherit_from_stored, and replaces
 * the file atomically.
 */
#include "hooks/event_store.h"

#include <sys/stat.h>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/whole_file.h"
#include "platform/support.h"

namespace hooks {

namespace fs = std::filesystem;

namespace {

// The size limit of one stored hook event.
constexpr std::uint64_t kMaxEventFileBytes = 64 * 1024;

constexpr std::size_t kMaxFileNameBytes = 255;  // longest file name of the usual file systems

// ASCII only, so every other byte, including each byte of a multi-byte UTF-8 character, is dropped
// from the key.
bool key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

std::string file_name(std::string_view source, const std::optional<std::string>& session_id,
                      const std::vector<std::uint32_t>& ancestors) {
    return std::string(source) + "-" + session_key(session_id, ancestors) + ".json";
}

}  // namespace

fs::path events_dir() { return platform::support_dir() / "events"; }

std::string session_key(const std::optional<std::string>& session_id,
                        const std::vector<std::uint32_t>& ancestors) {
    // Example: no session id with ancestors {4321, 1} gives "pid4321"; the session id "ab_c-1"
    // gives "abc-1".
    const std::string raw =
        session_id ? *session_id : "pid" + std::to_string(ancestors.empty() ? 0 : ancestors.front());
    std::string key;
    key.reserve(raw.size());
    for (char c : raw)
        if (key_char(c)) key += c;
    return key;
}

fs::path event_path(std::string_view source, const std::optional<std::string>& session_id,
                    const std::vector<std::uint32_t>& ancestors) {
    return event_path(events_dir(), source, session_id, ancestors);
}

fs::path event_path(const fs::path& dir, std::string_view source,
                    const std::optional<std::string>& session_id,
                    const std::vector<std::uint32_t>& ancestors) {
    return dir / file_name(source, session_id, ancestors);
}

std::optional<model::HookEvent> read_event(const fs::path& path) {
    // A pipe or a device under an event name must not stall the reader.
    struct stat st {};
    // stat follows links, so a link to a regular file is read, while a link to a pipe is refused.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    auto bytes = pv::read_whole_file(path, kMaxEventFileBytes);
    if (!bytes.ok()) return std::nullopt;
    auto event = model::HookEvent::read(*bytes);
    if (!event.ok()) return std::nullopt;
    return std::move(event).value();
}

void inherit_from_stored(model::HookEvent& fresh, const model::HookEvent& stored) {
    // The first failing guard returns with fresh untouched; only when all pass is anything taken
    // over.
    if (fresh.prompt_id || fresh.source != "claude") return;
    if (stored.state != fresh.state || stored.question_kind != fresh.question_kind) return;
    // A fresh question or message must equal the stored one, while a missing one counts as
    // matching and is filled in below.
    if (fresh.question && stored.question != fresh.question) return;
    if (fresh.message && stored.message != fresh.message) return;
    // Keeping the stored time makes `at` the moment the state began, not the latest hook call.
    fresh.at = stored.at;
    if (!fresh.question) fresh.question = stored.question;
    if (!fresh.question_detail) fresh.question_detail = stored.question_detail;
    if (!fresh.prompt_id) fresh.prompt_id = stored.prompt_id;
    if (!fresh.choices) fresh.choices = stored.choices;
    if (!fresh.message) fresh.message = stored.message;
}

pv::Status store_event(const model::HookEvent& event) { return store_event(events_dir(), event); }

pv::Status store_event(const fs::path& dir, const model::HookEvent& event) {
    PV_TRY(pv::ensure_private_dir(dir));
    // The key is one plain segment by construction; the source is the
    // caller's, and must not lead out of the folder either.
    const std::string name = file_name(event.source, event.session_id, event.ancestors);
    // The two-byte view includes the NUL, so an embedded NUL in the source is refused as well as a
    // slash.
    if (name.find_first_of(std::string_view("/\0", 2)) != std::string::npos)
        return pv::Error("the hook source is not a plain word");
    if (name.size() > kMaxFileNameBytes) return pv::Error("the session id is too long for a file name");
    const fs::path path = dir / name;

    model::HookEvent merged = event;
    // A missing or unreadable stored file just means there is nothing to merge.
    if (auto stored = read_event(path)) inherit_from_stored(merged, *stored);
    return pv::write_file_atomic(path, merged.to_line(), pv::FileMode::private_file);
}

}  // namespace hooks
