// The harness's small rules, each as a table: Node.js version texts, the
// manifest's six checks, npm's os/cpu lists, the pruning walk over a made-up
// node_modules, and finding an install (node-bin with a line end, overrides).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "common/json/reader.h"
#include "harness/fake_node.h"
#include "harness/manifest.h"
#include "harness/node_version.h"
#include "harness/program_paths.h"
#include "harness/prune.h"
#include "support/env_var.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using harness::NodeVersion;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The table pins what parse_version accepts: leading blanks and any run of 'v's are skipped, and a
// missing patch becomes 0. A non-digit tail on a part, or anything after the third number, is
// dropped, so "24rc.3beta" reads as 24.3.0. At least two numbers are needed, a leading sign is
// refused, and 4294967295 passes while 4294967296 fails in any of the three places.
TEST(HarnessNodeVersion, ReadsTheVersionTexts) {
    struct Row {
        const char* text;
        std::optional<NodeVersion> want;
    };
    const Row rows[] = {
        {"v24.21.0", NodeVersion{24, 21, 0}},
        {"  v24.21.0\n", NodeVersion{24, 21, 0}},
        {"vv22.19.7", NodeVersion{22, 19, 7}},
        {"22.19", NodeVersion{22, 19, 0}},
        {"24.21.0-rc", NodeVersion{24, 21, 0}},
        {"24.21.0.9", NodeVersion{24, 21, 0}},
        {"24.21.x", NodeVersion{24, 21, 0}},
        {"24.21.", NodeVersion{24, 21, 0}},
        {"24rc.3beta", NodeVersion{24, 3, 0}},
        {"4294967295.0.1", NodeVersion{4294967295u, 0, 1}},
        {"24", std::nullopt},
        {"", std::nullopt},
        {"v", std::nullopt},
        {"x.1.2", std::nullopt},
        {"1.x.2", std::nullopt},
        {".1.2", std::nullopt},
        {"4294967296.0.0", std::nullopt},
        {"1.4294967296", std::nullopt},
        {"1.2.4294967296", std::nullopt},
        {"-1.2.3", std::nullopt},
    };
    // Each row's text is streamed into the failure message, so a failing row names itself.
    for (const Row& r : rows) EXPECT_EQ(harness::parse_version(r.text), r.want) << r.text;
    // Order is numeric part by part: 21.99.99 sorts below 22.0.0, and so does 22.18.9 below
    // 22.19.0, which a comparison of the texts would not give.
    EXPECT_LT(*harness::parse_version("22.18.9"), *harness::parse_version("22.19.0"));
    EXPECT_LT(*harness::parse_version("21.99.99"), *harness::parse_version("22.0.0"));
}

// The built-in manifest is parsed for the running machine's platform key. The node URL is built
// from node_version and that key: on linux-x64 it ends in v24.21.0/node-v24.21.0-linux-x64.tar.xz.
TEST(HarnessManifest, TheBuiltInManifestPassesItsOwnChecks) {
    const auto m = harness::parse_manifest(harness::builtin_manifest_text(), harness::platform_key());
    // ASSERT rather than EXPECT, because every later line dereferences m.
    ASSERT_TRUE(m);
    EXPECT_EQ(m->package, "@vesmark-dev/vesmark");
    EXPECT_EQ(m->version, "0.87.1-vesmark.5");
    EXPECT_EQ(m->node_version, "24.21.0");
    // The extra parentheses keep the braced initializer's commas from splitting the macro's
    // arguments.
    EXPECT_EQ(m->node_minimum, (NodeVersion{22, 19, 0}));
    EXPECT_EQ(m->node_url,
              "https://nodejs.org/dist/v24.21.0/node-v24.21.0-" + harness::platform_key() + ".tar.xz");
    // Every platform's entry is there.
    for (const char* key : {"darwin-arm64", "darwin-x64", "linux-x64", "linux-arm64", "win-x64", "win-arm64"})
        EXPECT_TRUE(harness::parse_manifest(harness::builtin_manifest_text(), key)) << key;
}

// Rows are numbered by the check they break: 1 the text parses, 2 each field is there with the
// right type, 3 the minimum reads as a version, 4 version texts are not empty and hold no slash or
// blank, 5 the digest is 64 hex digits, 6 the URL is https on nodejs.org.
TEST(HarnessManifest, AManifestThatBreaksARuleIsNoManifest) {
    // Sixty-four 'a's are a well-formed digest, so each broken row differs from `good` by its one
    // replacement alone.
    const std::string digest(64, 'a');
    const std::string good = testing_support::manifest_text(digest);
    ASSERT_TRUE(harness::parse_manifest(good, harness::platform_key()));
    // with() swaps only the first occurrence of `from`. The EXPECT_NE names a search text that no
    // longer appears in manifest_text; otherwise that row would silently test the good manifest
    // unchanged.
    auto with = [&](const std::string& from, const std::string& to) {
        std::string t = good;
        const auto at = t.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) t.replace(at, from.size(), to);
        return t;
    };
    struct Row {
        const char* name;
        std::string text;
    };
    // "node version not a string" targets "version":"24.21.0", the Node.js entry, not the
    // package's version. "url not a string" sets url to null and moves the old URL under a key
    // "x", so the JSON stays valid and only the type is wrong. "1 not JSON" cuts off the last
    // character.
    const Row rows[] = {
        {"1 not JSON", good.substr(0, good.size() - 1)},
        {"2 package not a string", with("\"package\":\"@vesmark-dev/vesmark\"", "\"package\":7")},
        {"2 version missing", with("\"version\":\"0.87.1-vesmark.5\",", "")},
        {"2 node version not a string", with("\"version\":\"24.21.0\"", "\"version\":24")},
        {"2 minimum missing", with("\"minimum\":\"22.19.0\",", "")},
        {"2 platform entry missing", with(harness::platform_key(), "plan9-x64")},
        {"2 url not a string", with("\"url\":\"https", "\"url\":null,\"x\":\"https")},
        {"2 sha256 missing", with(",\"sha256\":\"" + digest + "\"", "")},
        {"3 minimum no version", with("\"minimum\":\"22.19.0\"", "\"minimum\":\"22\"")},
        {"4 empty version", with("\"version\":\"0.87.1-vesmark.5\"", "\"version\":\"\"")},
        {"4 version with a slash", with("0.87.1-vesmark.5", "../0.87")},
        {"4 node version with a blank", with("\"version\":\"24.21.0\"", "\"version\":\"24.21 0\"")},
        {"5 digest of 63 digits", with(digest, digest.substr(1))},
        {"5 digest with a non-hex digit", with(digest, "g" + digest.substr(1))},
        {"6 another host", with("https://nodejs.org/dist/", "https://example.org/dist/")},
        {"6 plain http", with("https://nodejs.org/dist/", "http://nodejs.org/dist/")},
    };
    // EXPECT_FALSE on the returned optional checks that no manifest came back.
    for (const Row& r : rows)
        EXPECT_FALSE(harness::parse_manifest(r.text, harness::platform_key())) << r.name;

    // What the rules leave free: any package name, upper-case digits, "_" in versions.
    EXPECT_TRUE(
        harness::parse_manifest(with("@vesmark-dev/vesmark", "any name at all"), harness::platform_key()));
    // Sixty-four 'F's show that the hex check accepts upper case.
    EXPECT_TRUE(harness::parse_manifest(with(digest, std::string(64, 'F')), harness::platform_key()));
    // Only the first occurrence, the package version, becomes "0.87_1", which shows that "_"
    // passes rule 4.
    EXPECT_TRUE(harness::parse_manifest(with("0.87.1-vesmark.5", "0.87_1"), harness::platform_key()));
}

// PYRVANE_HARNESS_MANIFEST names a file read instead of the built-in text. A missing or
// unparseable file gives no manifest at all; it does not fall back to the built-in one.
TEST(HarnessManifest, TheTestSettingReplacesTheBuiltInManifest) {
    TempDir dir;
    const fs::path file =
        dir.write("manifest.json", testing_support::manifest_text(std::string(64, 'b'), "pkg"));
    {
        // Each setting lives only inside its block, so the next block starts from its own value.
        ScopedEnv m("PYRVANE_HARNESS_MANIFEST", file.string());
        ASSERT_TRUE(harness::manifest());
        EXPECT_EQ(harness::manifest()->package, "pkg");
    }
    {
        ScopedEnv m("PYRVANE_HARNESS_MANIFEST", (dir.path() / "missing.json").string());
        // A path to a file that does not exist counts as failure, not as "no setting".
        EXPECT_FALSE(harness::manifest());
    }
    {
        // "{" alone is not valid JSON.
        ScopedEnv m("PYRVANE_HARNESS_MANIFEST", dir.write("bad.json", "{").string());
        EXPECT_FALSE(harness::manifest());
    }
    // With the variable unset, the built-in manifest returns. Since manifest() gave three
    // different answers across the blocks, it is read again on each call rather than kept from the
    // first one.
    ScopedEnv m("PYRVANE_HARNESS_MANIFEST", std::nullopt);
    ASSERT_TRUE(harness::manifest());
    EXPECT_EQ(harness::manifest()->package, "@vesmark-dev/vesmark");
}

// The table encodes npm's os/cpu rules. A missing key, a non-array, or an array with no string
// entries allows anything. A "!x" entry excludes x and wins over a plain x. If any plain entry
// exists, the value must be among them. For example, ["!darwin","darwin"] on linux fails because
// darwin is the only plain entry.
TEST(HarnessPrune, PlatformListsAllowByNpmsRules) {
    struct Row {
        const char* list;  // JSON, or null for a missing key
        const char* value;
        bool want;
    };
    const Row rows[] = {
        {nullptr, "linux", true},
        {R"("linux")", "linux", true},  // not an array
        {R"([])", "linux", true},
        {R"(["linux"])", "linux", true},
        {R"(["darwin"])", "linux", false},
        {R"(["darwin","linux"])", "linux", true},
        {R"(["!linux"])", "linux", false},
        {R"(["!darwin"])", "linux", true},
        {R"(["!darwin","!win32"])", "linux", true},
        {R"(["!darwin","darwin"])", "linux", false},  // a plain entry, and it is not ours
        {R"(["!darwin","linux"])", "linux", true},
        {R"(["linux","!linux"])", "linux", false},  // the exclusion wins
        {R"([""])", "linux", false},                // an empty entry counts as plain
        {R"([7,null,"!darwin"])", "linux", true},   // only strings count
        {R"([7])", "linux", true},
        {R"(["win32"])", "win32", true},
        {R"(["x64","arm64"])", "x64", true},
        {R"(["arm64"])", "x64", false},
    };
    for (const Row& r : rows) {
        std::optional<pv::json::Value> list;
        // Every non-null row is valid JSON, so the parse result is dereferenced directly.
        if (r.list) list = *pv::json::parse(r.list);
        // nullptr stands for a package.json without the key; an empty array gives the same answer,
        // true.
        EXPECT_EQ(harness::platform_list_allows(list ? &*list : nullptr, r.value), r.want)
            << (r.list ? r.list : "missing") << " " << r.value;
    }
}

// Lays out node_modules/<name>/package.json for each (name, package.json) pair.
std::set<std::string> pruned(const std::vector<std::pair<std::string, std::string>>& packages,
                             std::string_view os, std::string_view cpu) {
    // The temp tree lives only for this call; the kept set is built before it is removed.
    TempDir dir;
    const fs::path nm = dir.path() / "node_modules";
    fs::create_directories(nm);
    for (const auto& [name, json] : packages) {
        // Names holding slashes, such as "a/node_modules/b", create every folder on the way.
        fs::create_directories(nm / name);
        // An empty text leaves a folder without package.json; the scope folders use this.
        if (!json.empty()) std::ofstream(nm / name / "package.json") << json;
    }
    // The walk starts at depth 0 at the top node_modules.
    harness::prune_other_platforms(nm, 0, os, cpu);
    std::set<std::string> kept;
    // Every remaining folder is listed, intermediate node_modules folders included. is_directory
    // follows links, so is_symlink is checked to keep linked folders out of the set.
    for (auto it = fs::recursive_directory_iterator(nm); it != fs::recursive_directory_iterator(); ++it)
        if (it->is_directory() && !it->is_symlink()) kept.insert(fs::relative(it->path(), nm).string());
    return kept;
}

// On linux/x64, anything naming only darwin, excluding linux, or needing arm64 goes. Scope folders
// are walked, not judged. A package whose package.json is unreadable stays, and its node_modules
// is still walked, so deep-darwin goes. plain/node_modules survives even once empty. .bin stays
// despite its darwin list.
TEST(HarnessPrune, RemovesThePackagesOfOtherComputers) {
    const auto kept = pruned(
        {
            {"only-darwin", R"({"os":["darwin"]})"},
            {"not-linux", R"({"os":["!linux"]})"},
            {"not-darwin-x64", R"({"os":["!darwin"],"cpu":["x64","arm64"]})"},
            {"plain", R"({"name":"plain"})"},
            {"arm-only", R"({"cpu":["arm64"]})"},
            {"@scope", ""},  // a scope: walked, not judged
            {"@scope/linux-x64", R"({"os":["linux"],"cpu":["x64"]})"},
            {"@scope/win32-x64", R"({"os":["win32"],"cpu":["x64"]})"},
            {"broken", "{not json"},  // unreadable: its node_modules is walked
            {"broken/node_modules/deep-darwin", R"({"os":["darwin"]})"},
            {"broken/node_modules/deep-ok", R"({})"},
            {"plain/node_modules/nested-darwin", R"({"os":["darwin"]})"},
            {".bin", R"({"os":["darwin"]})"},  // dot names are passed by
        },
        "linux", "x64");
    const std::set<std::string> want = {
        "not-darwin-x64",
        "plain",
        "plain/node_modules",
        "@scope",
        "@scope/linux-x64",
        "broken",
        "broken/node_modules",
        "broken/node_modules/deep-ok",
        ".bin",
    };
    EXPECT_EQ(kept, want);
}

// The os value "win" matches "win32" entries, so only "w" stays.
TEST(HarnessPrune, WindowsIsMatchedAsWin32AndTheWalkStopsBelowDepthEight) {
    EXPECT_EQ(pruned({{"w", R"({"os":["win32"]})"}, {"l", R"({"os":["linux"]})"}}, "win", "x64"),
              (std::set<std::string>{"w"}));
    // Nine scopes deep the walk has stopped: the package there stays.
    std::string deep;
    // Nine scope levels put the package at depth nine below the top node_modules.
    for (int i = 0; i < 9; ++i) deep += "@s" + std::to_string(i) + "/";
    // Seven levels: this one is still judged and removed.
    std::string shallow = "@a/@b/@c/@d/@e/@f/@g/";
    const auto kept =
        pruned({{deep + "darwin", R"({"os":["darwin"]})"}, {shallow + "darwin", R"({"os":["darwin"]})"}},
               "linux", "x64");
    EXPECT_TRUE(kept.count(deep + "darwin"));
    EXPECT_FALSE(kept.count(shallow + "darwin"));
}

// The linked target's package.json says darwin. The target surviving shows the walk did not follow
// the link, and the link surviving shows it was not judged.
TEST(HarnessPrune, ALinkToAFolderIsNeitherJudgedNorFollowed) {
    TempDir dir;
    const fs::path outside = dir.path() / "outside";
    fs::create_directories(outside / "pkg");
    std::ofstream(outside / "pkg" / "package.json") << R"({"os":["darwin"]})";
    const fs::path nm = dir.path() / "node_modules";
    fs::create_directories(nm);
    // The link points outside node_modules, so any write through it would land in `outside`.
    fs::create_directory_symlink(outside / "pkg", nm / "linked");
    harness::prune_other_platforms(nm, 0, "linux", "x64");
    EXPECT_TRUE(fs::exists(outside / "pkg" / "package.json"));
    EXPECT_TRUE(fs::is_symlink(nm / "linked"));
}

// An install laid out by hand under <base>: node-bin holding `node_bin_text`.
struct HandInstall {
    // dir is declared first because members are built in declaration order, and base and node read
    // dir.path().
    TempDir dir;
    fs::path base = dir.path() / "base";
    // The install folder is base/harness/<harness version>.
    fs::path folder = base / "harness" / testing_support::kHarnessVersion;
    fs::path node = dir.path() / "node";

    // node_bin_suffix is written verbatim as node-bin; binary mode keeps line ends untranslated.
    explicit HandInstall(const std::string& node_bin_suffix, bool launcher = true, bool node_program = true) {
        fs::create_directories(folder);
        // The launcher sits at node_modules/.bin/vesmark inside the install folder.
        if (launcher)
            dir.write("base/harness/" + std::string(testing_support::kHarnessVersion) +
                          "/node_modules/.bin/vesmark",
                      "#!/bin/sh\n");
        // The fake node reports v24.21.0, above the built-in minimum of 22.19.0.
        if (node_program) testing_support::make_fake_node(node, "v24.21.0");
        std::ofstream(folder / "node-bin", std::ios::binary) << node_bin_suffix;
    }
};

// installed_under trims blanks, tabs, \r and \n around node-bin's text. It finds nothing if the
// text is not UTF-8, or if the launcher or the node program is absent.
TEST(HarnessProgramPaths, FindsAnInstallThroughItsNodeBinFile) {
    // Unset so the built-in manifest applies, whatever the environment holds.
    ScopedEnv manifest("PYRVANE_HARNESS_MANIFEST", std::nullopt);
    struct Row {
        const char* name;
        std::string node_bin;  // "{node}" stands for the Node.js folder
        bool launcher;
        bool node_program;
        bool found;
    };
    const Row rows[] = {
        {"as written", "{node}", true, true, true},
        {"with a line end", "{node}\n", true, true, true},
        {"with blanks around", "  {node}\r\n\t", true, true, true},
        {"no launcher", "{node}", false, true, false},
        {"no node program", "{node}", true, false, false},
        {"another folder", "/nonexistent", true, true, false},
        {"not UTF-8", "{node}\xff", true, true, false},
    };
    for (const Row& r : rows) {
        std::string text = r.node_bin;
        HandInstall h("");
        // 6 is the length of "{node}".
        if (auto at = text.find("{node}"); at != std::string::npos) text.replace(at, 6, h.node.string());
        std::ofstream(h.folder / "node-bin", std::ios::binary) << text;
        // The same helpers the lookup uses name the file to remove, so the row removes exactly
        // what is checked.
        if (!r.launcher) fs::remove(harness::launcher_path(h.folder));
        if (!r.node_program) fs::remove(harness::node_program(h.node));
        const auto found = harness::installed_under(h.base);
        ASSERT_EQ(found.has_value(), r.found) << r.name;
        if (!found) continue;
        EXPECT_EQ(found->node, h.node) << r.name;
        EXPECT_EQ(found->launcher, h.folder / "node_modules/.bin/vesmark") << r.name;
        EXPECT_EQ(found->version, testing_support::kHarnessVersion) << r.name;
        // For a found install, the PATH folder is the Node.js folder's bin.
        EXPECT_EQ(found->node_bin(), h.node / "bin") << r.name;
    }
}

// An existing file in PYRVANE_HARNESS_BIN wins, with version "dev". Without
// PYRVANE_HARNESS_NODE_BIN, node is the program's own folder. The setting may name either a
// Node.js folder, giving PATH folder node/bin, or the node program itself, giving PATH folder its
// parent. A path that does not exist, or a folder, gives nothing.
TEST(HarnessProgramPaths, AnOverrideNamingAFileComesFirst) {
    TempDir dir;
    const fs::path program = dir.write("tools/vesmark", "#!/bin/sh\n");
    const fs::path node = dir.path() / "node";
    testing_support::make_fake_node(node, "v24.21.0");
    struct Row {
        const char* name;
        std::optional<std::string> bin;
        std::optional<std::string> node_bin;
        std::optional<fs::path> want_node;
        fs::path want_path_folder;
    };
    const Row rows[] = {
        {"folder of the program", program.string(), std::nullopt, program.parent_path(),
         program.parent_path()},
        {"a Node.js folder", program.string(), node.string(), node, node / "bin"},
        {"the node program", program.string(), (node / "bin/node").string(), node / "bin/node", node / "bin"},
        {"no such file", (dir.path() / "nothing").string(), std::nullopt, std::nullopt, {}},
        {"a folder", dir.path().string(), std::nullopt, std::nullopt, {}},
    };
    // Points the per-user data folder into the empty temp tree, away from the machine's real one.
    ScopedEnv local("LOCALAPPDATA", (dir.path() / "local").string());
    for (const Row& r : rows) {
        // A nullopt row unsets the variable for that row.
        ScopedEnv b("PYRVANE_HARNESS_BIN", r.bin);
        ScopedEnv n("PYRVANE_HARNESS_NODE_BIN", r.node_bin);
        const auto found = harness::program_paths();
        ASSERT_EQ(found.has_value(), r.want_node.has_value()) << r.name;
        if (!found) continue;
        EXPECT_EQ(found->launcher, program) << r.name;
        EXPECT_EQ(found->node, *r.want_node) << r.name;
        EXPECT_EQ(found->version, "dev") << r.name;
        EXPECT_EQ(found->node_bin(), r.want_path_folder) << r.name;
    }
}

}  // namespace
