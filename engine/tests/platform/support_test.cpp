/*
 * Checks where per-user support data goes, which home folder is used, and the unit of the
 * wall-clock timestamp. Tables of environment values are read through a map-backed lookup. The
 * support folder comes from LOCALAPPDATA, then XDG_DATA_HOME, then the home folder's
 * `.local/share`, with the program's folder name appended; relative values are skipped.
 */
#include "platform/support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;

// The lambda captures the map by reference; each `row.env` it reads is static, so it outlives the
// call.
pv::EnvLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

}  // namespace

TEST(SupportDir, FromVariables) {
    struct Row {
        const char* name;
        Env env;
        const char* want;
    };
    // In support-1.3 the relative LOCALAPPDATA is skipped. The fallback uses USERPROFILE's
    // `.local/share`, not HOME's, matching `home_dir`'s order.
    static const Row kRows[] = {
        {"support-1.1 LOCALAPPDATA",
         {{"LOCALAPPDATA", "/home/a/AppData/Local"}, {"HOME", "/home/a"}},
         "/home/a/AppData/Local/Vesmark Pyrvane"},
        {"support-1.2 LOCALAPPDATA wins over XDG_DATA_HOME",
         {{"LOCALAPPDATA", "/w/Local"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/a"}},
         "/w/Local/Vesmark Pyrvane"},
        {"support-1.3 relative LOCALAPPDATA, USERPROFILE set",
         {{"LOCALAPPDATA", "AppData"}, {"USERPROFILE", "/home/a"}, {"HOME", "/home/b"}},
         "/home/a/.local/share/Vesmark Pyrvane"},
        {"support-2.1 XDG_DATA_HOME",
         {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/a"}},
         "/x/data/Vesmark Pyrvane"},
        {"support-2.2 relative XDG_DATA_HOME",
         {{"XDG_DATA_HOME", "data"}, {"HOME", "/home/a"}},
         "/home/a/.local/share/Vesmark Pyrvane"},
        {"support-2.3 nothing but HOME", {{"HOME", "/home/a"}}, "/home/a/.local/share/Vesmark Pyrvane"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // The result is compared as a path, so separators are compared component-wise rather than
        // as raw text.
        EXPECT_EQ(platform::support_dir(lookup_in(row.env)), fs::path(row.want));
    }
}

TEST(SupportDir, CreatesNothing) {
    std::string templ = (fs::temp_directory_path() / "pv-support-XXXXXX").string();
    // `mkdtemp` replaces the X's in place, so it needs the writable buffer from `templ.data()`.
    fs::path tmp = mkdtemp(templ.data());
    Env env = {{"LOCALAPPDATA", tmp.string()}};
    fs::path dir = platform::support_dir(lookup_in(env));
    EXPECT_EQ(dir, tmp / "Vesmark Pyrvane");
    // `support_dir` only computes the path; the folder must still be absent afterwards.
    EXPECT_FALSE(fs::exists(dir));
    fs::remove_all(tmp);
}

TEST(HomeDir, FromVariables) {
    struct Row {
        const char* name;
        Env env;
        const char* want;
    };
    // A relative USERPROFILE is ignored, so home-3 falls back to HOME.
    static const Row kRows[] = {
        {"home-1 USERPROFILE", {{"USERPROFILE", "/w"}, {"HOME", "/home/a"}}, "/w"},
        {"home-2 HOME", {{"HOME", "/home/a"}}, "/home/a"},
        {"home-3 relative USERPROFILE", {{"USERPROFILE", "a"}, {"HOME", "/home/a"}}, "/home/a"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::home_dir(lookup_in(row.env)), fs::path(row.want));
    }
}

// Milliseconds, not seconds or microseconds: it agrees with the clock read around it.
TEST(UnixMillis, MatchesSystemClock) {
    using namespace std::chrono;
    auto now_ms = [] {
        return static_cast<std::uint64_t>(
            duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    std::uint64_t before = now_ms();
    std::uint64_t got = platform::unix_millis();
    std::uint64_t after = now_ms();
    // Reading the clock before and after brackets the result. A value in seconds would fall far
    // below `before`, and one in microseconds far above `after`.
    EXPECT_GE(got, before);
    EXPECT_LE(got, after);
}
