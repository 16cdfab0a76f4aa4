#include "harness/token_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <system_error>

#include "common/folders.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "common/write_all.h"
#include "platform/support.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

std::string record_text(const std::string& token, std::uint64_t expires_at_s) {
    pv::json::Ordered record = pv::json::Ordered::object();
    record["accessToken"] = token;
    record["expiresAt"] = expires_at_s;
    return pv::json::compact(record);
}

// Writes the record through the process's own temporary file and a rename;
// a failure leaves no temporary file and is not reported.
void write_record(const fs::path& target, const std::string& text) {
    const fs::path temp = target.parent_path() / ("vesmark-token.tmp-" + std::to_string(::getpid()));
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const bool written = ::fchmod(fd, 0600) == 0 && pv::write_all(fd, text) == 0 && ::fsync(fd) == 0;
    ::close(fd);
    std::error_code ec;
    if (!written) {
        fs::remove(temp, ec);
        return;
    }
    fs::rename(temp, target, ec);
    if (ec) fs::remove(temp, ec);
}

}  // namespace

fs::path token_file_path() { return platform::support_dir() / "vesmark-token.json"; }

void write_token_file(const std::optional<AccountSession>& session) {
    const bool signed_in = session && !session->access_token.empty();
    const fs::path target = token_file_path();
    if (!signed_in) {
        std::error_code ec;
        fs::remove(target, ec);
        clear_access_token();
        return;
    }
    (void)pv::make_dirs(target.parent_path());
    write_record(target, record_text(session->access_token, session->expires_at_s));
    store_access_token(session->access_token, session->expires_at_s);
}

std::optional<std::string> token_line(std::string_view file_text, std::uint64_t now_s) {
    auto root = pv::json::parse(file_text);
    if (!root || !root->is_object()) return std::nullopt;
    std::set<std::string_view> keys;
    for (const pv::json::Member& m : root->members())
        if (!keys.insert(m.key).second) return std::nullopt;
    const pv::json::Value* token = root->find("accessToken");
    const pv::json::Value* expires = root->find("expiresAt");
    if (token == nullptr || !token->is_string() || token->as_string().empty()) return std::nullopt;
    if (expires == nullptr || !expires->is_number() || expires->num_kind() != pv::json::NumKind::U64)
        return std::nullopt;
    if (expires->as_u64() <= now_s + kTokenMarginSeconds) return std::nullopt;
    return record_text(token->as_string(), expires->as_u64()) + "\n";
}

std::optional<std::string> token_command() {
    const std::uint64_t now_s = platform::unix_millis() / 1000;
    auto text = pv::read_whole_file(token_file_path());
    if (!text) return std::nullopt;
    return token_line(*text, now_s);
}

}  // namespace harness
