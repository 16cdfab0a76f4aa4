/*
 * Keeps a session token file in step with the in-memory access token. write_token_file writes or
 * deletes the file, then updates the account slot. token_command reads the file back at the
 * current time, and token_line checks it before writing it out again. Both sides build the record
 * with record_text, so the printed line has the same key order as the file.
 */
#include "harness/token_file.h"

#include <set>
#include <system_error>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/private_file.h"
#include "common/whole_file.h"
#include "platform/support.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

// Ordered keeps insertion order, so accessToken always comes before expiresAt.
std::string record_text(const std::string& token, std::uint64_t expires_at_s) {
    pv::json::Ordered record = pv::json::Ordered::object();
    record["accessToken"] = token;
    record["expiresAt"] = expires_at_s;
    return pv::json::compact(record);
}

}  // namespace

fs::path token_file_path() { return platform::support_dir() / "vesmark-token.json"; }

void write_token_file(const std::optional<AccountSession>& session) {
    const bool signed_in = session && !session->access_token.empty();
    const fs::path target = token_file_path();
    if (!signed_in) {
        std::error_code ec;
        // A failed removal, such as when no file exists, is ignored.
        fs::remove(target, ec);
        clear_access_token();
        return;
    }
    // A failed write is not reported: the session stays in memory.
    (void)pv::write_program_file(target, record_text(session->access_token, session->expires_at_s));
    store_access_token(session->access_token, session->expires_at_s);
}

std::optional<std::string> token_line(std::string_view file_text, std::uint64_t now_s) {
    auto root = pv::json::parse(file_text);
    if (!root || !root->is_object()) return std::nullopt;
    std::set<std::string_view> keys;
    // A repeated key makes the record ambiguous, so it is refused instead of resolved.
    for (const pv::json::Member& m : root->members())
        if (!keys.insert(m.key).second) return std::nullopt;
    const pv::json::Value* token = root->find("accessToken");
    const pv::json::Value* expires = root->find("expiresAt");
    if (token == nullptr || !token->is_string() || token->as_string().empty()) return std::nullopt;
    if (expires == nullptr || !expires->is_number() || expires->num_kind() != pv::json::NumKind::U64)
        return std::nullopt;
    // With now 1000, an expiresAt of 1060 is refused and 1061 is accepted.
    if (expires->as_u64() <= now_s + kTokenMarginSeconds) return std::nullopt;
    return record_text(token->as_string(), expires->as_u64()) + "\n";
}

std::optional<std::string> token_command() {
    // The milliseconds are truncated to whole seconds, matching expiresAt's unit.
    const std::uint64_t now_s = platform::unix_millis() / 1000;
    auto text = pv::read_whole_file(token_file_path(), kMaxTokenFileBytes);
    if (!text) return std::nullopt;
    return token_line(*text, now_s);
}

}  // namespace harness
