/*
 * Keeps one account session in a process-wide slot guarded by a single mutex, and answers two
 * kinds of reads from it: the bearer token while it is unexpired, and the environment a harness
 * process gets. The overloads taking a time in seconds (and an environment lookup) hold the logic;
 * the plain ones pass the wall clock divided down to whole seconds and getenv.
 */
#include "harness/access_token.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "common/utf8.h"
#include "platform/support.h"

namespace harness {

namespace {

struct Stored {
    std::string token;           // the access token
    std::uint64_t expires_at_s;  // its expiry, Unix seconds
};

std::mutex g_mu;
std::optional<Stored>& stored() {
    // The slot is allocated once and never freed, so it stays usable by any thread still calling
    // during static destruction.
    static auto* s = new std::optional<Stored>();
    return *s;
}

}  // namespace

void store_access_token(std::string token, std::uint64_t expires_at_s) {
    std::lock_guard lock(g_mu);
    stored() = Stored{std::move(token), expires_at_s};
}

void clear_access_token() {
    std::lock_guard lock(g_mu);
    stored().reset();
}

pv::Result<std::optional<std::string>> fresh_access_token() {
    return fresh_access_token(platform::unix_millis() / 1000);
}

pv::Result<std::optional<std::string>> fresh_access_token(std::uint64_t now_s) {
    std::lock_guard lock(g_mu);
    if (!stored()) return std::optional<std::string>();
    // Expiry is inclusive: with expires_at_s 1000, a call at 999 returns the token and a call at
    // 1000 returns the error.
    if (now_s >= stored()->expires_at_s)
        return pv::Error("Your Vesmark sign-in has expired. Sign in again, then retry loading models.");
    return std::optional<std::string>(stored()->token);
}

std::vector<std::pair<std::string, std::string>> account_env() {
    return account_env(platform::unix_millis() / 1000, [](const char* name) { return std::getenv(name); });
}

std::vector<std::pair<std::string, std::string>> account_env(std::uint64_t now_s, const pv::EnvLookup& env) {
    std::vector<std::pair<std::string, std::string>> out;
    {
        std::lock_guard lock(g_mu);
        // The same boundary as fresh_access_token; with no session or an expired one the list
        // stays empty, so the address, key and command are left out too.
        if (!stored() || stored()->expires_at_s <= now_s) return out;
        if (const char* url = env("PYRVANE_ACCOUNT_URL"); url && *url)
            out.emplace_back("VESMARK_SUPABASE_URL", url);
        if (const char* key = env("PYRVANE_ACCOUNT_KEY"); key && *key)
            out.emplace_back("VESMARK_SUPABASE_ANON_KEY", key);
        out.emplace_back("VESMARK_SUPABASE_ACCESS_TOKEN", stored()->token);
        out.emplace_back("VESMARK_SUPABASE_EXPIRES_AT", std::to_string(stored()->expires_at_s));
    }
    // The engine's own path is read after the lock is released; when /proc/self/exe cannot be
    // read, only the command variable is missing.
    std::error_code ec;
    const std::filesystem::path engine = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        out.emplace_back("VESMARK_TOKEN_COMMAND",
                         "\"" + pv::utf8_lossy(engine.string()) + "\" vesmark-token");
    return out;
}

}  // namespace harness
