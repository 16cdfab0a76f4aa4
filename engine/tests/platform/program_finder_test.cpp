/*
 * Checks how programs are located and which PATH is built for them. Each table row lays out a
 * fresh folder tree in a temporary folder and writes its environment values with "$T" standing for
 * that folder. The environment is read only through an `EnvLookup` made from a map.
 * `ProgramFinder` takes that lookup and a clock function. A hand-moved `FakeClock` drives the
 * rebuild interval. Further cases cover parsing npm's prefix from `.npmrc` and the environment,
 * and check that helpers started by `run_helper` inherit the finder's PATH unless the command sets
 * its own.
 */
#include "platform/program_finder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/npm_prefix.h"
#include "run/run_helper.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using Env = std::map<std::string, std::string>;

// A folder tree for one case. Each entry is "<kind> <path>[ <target>]", paths
// under the case's folder: x an executable file, f a plain file, d a folder,
// l a symbolic link to <target>, c a file holding <target> as its text.
void lay_out(const fs::path& root, const std::vector<std::string>& entries) {
    // The entry's kind is at index 0 and a space at index 1, so the path starts at index 2. A path
    // cannot hold a space, because the first space after it begins the target. For example, "l
    // a/tool ../real/tool-1.2" gives kind 'l', rest "a/tool" and target "../real/tool-1.2".
    for (const std::string& entry : entries) {
        const char kind = entry[0];
        std::string rest = entry.substr(2);
        std::string target;
        if (std::size_t sp = rest.find(' '); sp != std::string::npos) {
            target = rest.substr(sp + 1);
            rest = rest.substr(0, sp);
        }
        const fs::path p = root / rest;
        // Creating the parent first means nested entries need no separate "d" entry, and a link's
        // folder exists even when its target does not, as dangling links require.
        fs::create_directories(p.parent_path());
        switch (kind) {
            case 'd': fs::create_directories(p); break;
            // The target is stored as written, so it resolves relative to the link's own folder:
            // "../real/tool-1.2" from "a/" reaches "real/tool-1.2".
            case 'l': fs::create_symlink(target, p); break;
            case 'c': std::ofstream(p) << target; break;
            // Every kind other than d, l and c lands here. Only 'x' gets mode 0755, so an "f" file
            // has the same script text but no execute bits.
            default: std::ofstream(p) << "#!/bin/sh\n"; ::chmod(p.c_str(), kind == 'x' ? 0755 : 0644);
        }
    }
}

// "$T" in a value replaced by the case's folder.
std::string at(std::string text, const fs::path& root) {
    // Every occurrence is replaced. For example, with root "/tmp/r", "$T/a:$T/b" becomes
    // "/tmp/r/a:/tmp/r/b".
    for (std::size_t i; (i = text.find("$T")) != std::string::npos;) text.replace(i, 2, root.string());
    return text;
}

// Keys are kept unchanged; only the values get "$T" replaced.
Env env_at(const Env& env, const fs::path& root) {
    Env out;
    for (const auto& [k, v] : env) out[k] = at(v, root);
    return out;
}

// The lambda captures the map by reference and returns pointers into its strings, so the map must
// outlive every call. An unset name yields nullptr.
pv::EnvLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

// A clock the test moves by hand.
struct FakeClock {
    // The time changes only when a test adds to `now`, and `fn` captures `this`, so the clock must
    // outlive any finder given its function.
    std::chrono::steady_clock::time_point now{std::chrono::hours(1000)};
    std::function<std::chrono::steady_clock::time_point()> fn() {
        return [this] { return now; };
    }
};

}  // namespace

// Each row gives a folder tree, an environment, a program name and the expected full path, or
// none.
TEST(ProgramFinder, Find) {
    struct Row {
        const char* name;
        std::vector<std::string> tree;
        Env env;
        const char* program;
        std::optional<std::string> want;  // "$T/..."; none: nothing found
    };
    const Env base = {{"PATH", "$T/a:$T/b"}, {"HOME", "$T/home"}};
    // `with` copies `base` and overrides or adds keys, so with({{"PATH", "a:."}}) keeps HOME and
    // replaces only PATH.
    auto with = [&](Env extra) {
        Env e = base;
        for (auto& [k, v] : extra) e[k] = v;
        return e;
    };
    const Row rows[] = {
        {"find-1.1 in PATH", {"x b/tool"}, base, "tool", "$T/b/tool"},
        {"find-1.2 the first PATH folder wins", {"x a/tool", "x b/tool"}, base, "tool", "$T/a/tool"},
        {"find-1.3 in an extra folder", {"x home/.cargo/bin/tool"}, base, "tool", "$T/home/.cargo/bin/tool"},
        {"find-1.4 PATH before the extra folders",
         {"x home/.local/bin/tool", "x b/tool"},
         base,
         "tool",
         "$T/b/tool"},
        {"find-1.5 the extra folders in order",
         {"x home/.bun/bin/tool", "x home/.npm-global/bin/tool", "x home/.local/bin/tool"},
         base,
         "tool",
         "$T/home/.local/bin/tool"},
        {"find-1.6 npm's prefix from .npmrc, before ~/.bun/bin",
         {"x home/npm-root/bin/tool", "x home/.bun/bin/tool", "c home/.npmrc prefix=~/npm-root"},
         base,
         "tool",
         "$T/home/npm-root/bin/tool"},
        {"find-1.7 npm's prefix from the environment",
         {"x npm/bin/tool", "x home/.bun/bin/tool"},
         with({{"NPM_CONFIG_PREFIX", "$T/npm"}}),
         "tool",
         "$T/npm/bin/tool"},
        {"find-2.1 a folder of that name is not matched",
         {"d a/tool", "x b/tool"},
         base,
         "tool",
         "$T/b/tool"},
        {"find-2.2 a file that cannot run is not matched",
         {"f a/tool", "x b/tool"},
         base,
         "tool",
         "$T/b/tool"},
        {"find-2.3 only a file that cannot run", {"f a/tool"}, base, "tool", std::nullopt},
        {"find-2.4 a link to a program is matched, as itself",
         {"x real/tool-1.2", "l a/tool ../real/tool-1.2"},
         base,
         "tool",
         "$T/a/tool"},
        {"find-2.5 a dangling link is not matched",
         {"l a/tool ../nowhere", "x b/tool"},
         base,
         "tool",
         "$T/b/tool"},
        {"find-2.6 a link to a folder is not matched",
         {"d real/dir", "l a/tool ../real/dir"},
         base,
         "tool",
         std::nullopt},
        {"find-2.7 a linked PATH folder is followed",
         {"x real/bin/tool", "l a ./real/bin"},
         base,
         "tool",
         "$T/a/tool"},
        {"find-3.1 PATH unset", {"x a/tool"}, {{"HOME", "$T/home"}}, "tool", std::nullopt},
        {"find-3.2 PATH unset, an extra folder still searched",
         {"x home/.local/bin/tool"},
         {{"HOME", "$T/home"}},
         "tool",
         "$T/home/.local/bin/tool"},
        {"find-3.3 an empty name", {"x a/tool"}, base, "", std::nullopt},
        {"find-3.4 a name with a slash", {"x a/sub/tool"}, base, "sub/tool", std::nullopt},
        {"find-3.5 dot dot", {"d x", "x b/tool"}, with({{"PATH", "$T/a/x"}}), "..", std::nullopt},
        {"find-3.6 a relative PATH folder is not searched",
         {"x a/tool"},
         with({{"PATH", "a:."}}),
         "tool",
         std::nullopt},
    };
    // A new TempDir per row keeps trees from leaking between rows, and SCOPED_TRACE names the
    // failing row.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::TempDir dir;
        lay_out(dir.path(), row.tree);
        const Env env = env_at(row.env, dir.path());
        FakeClock clock;
        platform::ProgramFinder finder({lookup_in(env), clock.fn()});
        std::optional<fs::path> got = finder.find(row.program);
        // The expected path also gets "$T" replaced. It is compared as a string, so a found link
        // is reported as itself, not its target (find-2.4).
        if (row.want) {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->string(), at(*row.want, dir.path()));
        } else {
            // The streamed message is evaluated only when the expectation fails, that is, when
            // `got` holds a value, so dereferencing it is sound.
            EXPECT_FALSE(got) << got->string();
        }
    }
}

// Each row checks both the folder list that will be searched and the joined PATH string handed to
// others.
TEST(ProgramFinder, SearchPath) {
    struct Row {
        const char* name;
        std::vector<std::string> tree;
        Env env;
        std::vector<std::string> want;  // folders
        std::string joined;
    };
    // The two outputs can differ: a folder holding ':' is kept in `folders` but left out of
    // `joined` (path-1.5), since a colon would split it.
    const Row rows[] = {
        {"path-1.1 PATH, then the per-user folders in order",
         {"d home/.cargo/bin", "d home/.bun/bin", "d npm/bin", "d home/.npm-global/bin", "d home/.local/bin"},
         {{"PATH", "/usr/bin:/bin"}, {"HOME", "$T/home"}, {"npm_config_prefix", "$T/npm"}},
         {"/usr/bin", "/bin", "$T/home/.local/bin", "$T/home/.npm-global/bin", "$T/npm/bin",
          "$T/home/.bun/bin", "$T/home/.cargo/bin"},
         "/usr/bin:/bin:$T/home/.local/bin:$T/home/.npm-global/bin:$T/npm/bin:$T/home/.bun/bin:$T/home/"
         ".cargo/bin"},
        {"path-1.2 missing extra folders are left out",
         {"d home"},
         {{"PATH", "/usr/bin"}, {"HOME", "$T/home"}, {"npm_config_prefix", "$T/npm"}},
         {"/usr/bin"},
         "/usr/bin"},
        {"path-1.3 repeats, with or without a trailing slash, once; the first form stays",
         {"d home/.local/bin"},
         {{"PATH", "/usr/bin/:/usr/bin:/bin:/bin//:$T/home/.local/bin/"}, {"HOME", "$T/home"}},
         {"/usr/bin/", "/bin", "$T/home/.local/bin/"},
         "/usr/bin/:/bin:$T/home/.local/bin/"},
        {"path-1.4 empty and relative entries are dropped",
         {},
         {{"PATH", ":.:bin::/bin:"}, {"HOME", "$T/home"}},
         {"/bin"},
         "/bin"},
        {"path-1.5 a folder holding ':' is searched but not put in PATH",
         {"d ho:me/.local/bin"},
         {{"PATH", "/bin"}, {"HOME", "$T/ho:me"}},
         {"/bin", "$T/ho:me/.local/bin"},
         "/bin"},
        {"path-1.6 nothing at all", {}, {{"HOME", "$T/home"}}, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::TempDir dir;
        lay_out(dir.path(), row.tree);
        const Env env = env_at(row.env, dir.path());
        // Only the environment lookup is passed; building the path uses no clock.
        platform::SearchPath got = platform::build_search_path(lookup_in(env));
        std::vector<std::string> want;
        // The expected folders are rewritten one by one so they match the real temporary folder.
        for (const auto& f : row.want) want.push_back(at(f, dir.path()));
        EXPECT_EQ(got.folders, want);
        EXPECT_EQ(got.joined, at(row.joined, dir.path()));
    }
}

// At most one rebuild per 10 seconds; a program installed meanwhile is found
// after the next one.
TEST(ProgramFinder, RefreshesAtMostEveryTenSeconds) {
    testing_support::TempDir dir;
    // "home" exists but has no per-user bin folders yet, so the first rebuild cannot include
    // `~/.bun/bin`.
    lay_out(dir.path(), {"x a/old", "d home"});
    const Env env = env_at({{"PATH", "$T/a"}, {"HOME", "$T/home"}}, dir.path());
    FakeClock clock;
    platform::ProgramFinder finder({lookup_in(env), clock.fn()});

    // Constructing the finder rebuilds nothing; the first `find` triggers the first rebuild.
    EXPECT_EQ(finder.refreshes(), 0u);
    EXPECT_TRUE(finder.find("old"));
    EXPECT_EQ(finder.refreshes(), 1u);

    // The program goes into a folder absent at the first rebuild, so only a later rebuild can find
    // it.
    lay_out(dir.path(), {"x home/.bun/bin/new"});
    // The steps add up: 0 ms, then 5000 ms, then 9999 ms after the first rebuild. None reaches 10
    // s, so `find` fails each time and `path_value` stays "$T/a".
    for (auto step : {0ms, 5000ms, 4999ms}) {  // up to 9.999 s after it began
        clock.now += step;
        EXPECT_FALSE(finder.find("new"));
        EXPECT_EQ(finder.path_value(), at("$T/a", dir.path()));
    }
    EXPECT_EQ(finder.refreshes(), 1u);

    // The total now reaches exactly 10000 ms, so reaching the interval exactly is enough to
    // rebuild.
    clock.now += 1ms;  // 10 s after the first rebuild began
    EXPECT_EQ(finder.find("new"), dir.path() / "home/.bun/bin/new");
    EXPECT_EQ(finder.refreshes(), 2u);
    // The rebuilt PATH now includes `~/.bun/bin`. Reading it at the same instant leaves the count
    // at 2.
    EXPECT_EQ(finder.path_value(), at("$T/a:$T/home/.bun/bin", dir.path()));
    EXPECT_EQ(finder.refreshes(), 2u);

    // The interval counts from the last rebuild, not from the first.
    clock.now += 9s;
    // This is 19 s after the first rebuild but only 9 s after the second, so counting from the
    // last rebuild means no rebuild here.
    finder.find("old");
    EXPECT_EQ(finder.refreshes(), 2u);
    // At 10 s since the last rebuild, the third rebuild is due.
    clock.now += 1s;
    finder.find("old");
    EXPECT_EQ(finder.refreshes(), 3u);
}

// A name that is refused at once does not spend a rebuild.
TEST(ProgramFinder, RefusedNamesDoNotRefresh) {
    // HOME names a folder that does not exist, so no per-user folder can be found there.
    const Env env = {{"PATH", "/bin"}, {"HOME", "/nonexistent"}};
    FakeClock clock;
    platform::ProgramFinder finder({lookup_in(env), clock.fn()});
    EXPECT_FALSE(finder.find(""));
    // A string_view of length 3 keeps the NUL byte that a char* would cut off. The name is refused
    // before any rebuild, so the count stays 0.
    EXPECT_FALSE(finder.find(std::string_view("s\0h", 3)));
    EXPECT_EQ(finder.refreshes(), 0u);
}

// The text of a `.npmrc` is parsed directly, with no files or environment involved.
TEST(NpmPrefix, PrefixLine) {
    struct Row {
        const char* name;
        const char* npmrc;
        std::optional<std::string> want;
    };
    static const Row kRows[] = {
        {"npmrc-1.1 plain", "prefix=/opt/npm\n", "/opt/npm"},
        {"npmrc-1.2 blanks and quotes", "  prefix =  \"/opt/my npm\"  \r\n", "/opt/my npm"},
        {"npmrc-1.3 the last line wins", "prefix=/a\nprefix=/b\n", "/b"},
        {"npmrc-1.4 comments", "; prefix=/a\n# prefix=/b\n", std::nullopt},
        {"npmrc-1.5 inside a section", "registry=x\n[scope]\nprefix=/a\n", std::nullopt},
        {"npmrc-1.6 another key", "prefixes=/a\nmy-prefix=/b\n", std::nullopt},
        {"npmrc-1.7 no line end", "color=false\nprefix=~/.npm-packages", "~/.npm-packages"},
        {"npmrc-1.8 empty", "", std::nullopt},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::npmrc_prefix_line(row.npmrc), row.want);
    }
}

// The home folder is passed explicitly, so "~" expands to "$T/home" (npm-1.4), not the user's real
// home.
TEST(NpmPrefix, Configured) {
    struct Row {
        const char* name;
        const char* npmrc;  // nullptr: no file
        Env env;
        std::optional<std::string> want;
    };
    const Row rows[] = {
        {"npm-1.1 from .npmrc", "prefix=/opt/npm\n", {}, "/opt/npm"},
        {"npm-1.2 the environment wins",
         "prefix=/opt/npm\n",
         {{"NPM_CONFIG_PREFIX", "/env/npm"}},
         "/env/npm"},
        {"npm-1.3 lower case first",
         nullptr,
         {{"npm_config_prefix", "/lower"}, {"NPM_CONFIG_PREFIX", "/upper"}},
         "/lower"},
        {"npm-1.4 home", "prefix = ~/.npm-packages\n", {}, "$T/home/.npm-packages"},
        {"npm-1.5 a reference", "prefix=${PV_NPM_BASE}/npm\n", {{"PV_NPM_BASE", "/base"}}, "/base/npm"},
        {"npm-1.6 a reference to an unset variable", "prefix=${PV_NPM_UNSET}/npm\n", {}, std::nullopt},
        {"npm-1.7 relative", "prefix=npm\n", {}, std::nullopt},
        {"npm-1.8 no file", nullptr, {}, std::nullopt},
        {"npm-1.9 another user config file",
         nullptr,
         {{"NPM_CONFIG_USERCONFIG", "$T/other.npmrc"}},
         "/from/other"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        testing_support::TempDir dir;
        fs::create_directories(dir.path() / "home");
        if (row.npmrc) dir.write("home/.npmrc", row.npmrc);
        // `other.npmrc` is written for every row, but only the row that sets NPM_CONFIG_USERCONFIG
        // should read it.
        dir.write("other.npmrc", "prefix=/from/other\n");
        Env env = env_at(row.env, dir.path());
        std::optional<fs::path> got = platform::npm_global_prefix(lookup_in(env), dir.path() / "home");
        if (row.want) {
            ASSERT_TRUE(got);
            EXPECT_EQ(got->string(), at(*row.want, dir.path()));
        } else {
            // As above, the message is evaluated only on failure, when `got` has a value.
            EXPECT_FALSE(got) << got->string();
        }
    }
}

// Helpers get the finder's PATH; a PATH the command sets itself wins.
TEST(ProgramFinder, HelpersGetTheSearchPath) {
    // `program_path` takes no lookup, and it must yield a value before helpers are compared
    // against it.
    std::optional<std::string> path = platform::program_path();
    ASSERT_TRUE(path);
    run::Command plain;
    plain.program = "/bin/sh";
    // `printf %s` prints PATH with no trailing newline, so stdout can be compared exactly.
    plain.args = {"-c", "printf %s \"$PATH\""};
    auto ran = run::run_helper(plain, 10s);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->stdout, *path);

    // The copy keeps the program and arguments. Its own PATH must override the finder's.
    run::Command own = plain;
    own.env = {{"PATH", "/only/this"}};
    ran = run::run_helper(own, 10s);
    ASSERT_TRUE(ran) << ran.error().message;
    EXPECT_EQ(ran->stdout, "/only/this");
}
