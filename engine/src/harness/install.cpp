/*
 * Installs the harness package into a fresh staging folder and moves it into place with one
 * rename, so the version folder only ever receives a tree that has already been checked. install()
 * returns an existing install early; otherwise it gets Node.js, runs npm, prunes foreign packages,
 * checks the launcher, writes node-bin, renames, and removes every other harness entry. Staging
 * deletes its folder on every early return until keep() is called after the rename.
 * first_error_line condenses npm's standard error for the failure message.
 */
#include "harness/install.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/random_uuid.h"
#include "common/utf8.h"
#include "harness/manifest.h"
#include "harness/node_runtime.h"
#include "harness/prune.h"
#include "model/time.h"
#include "platform/support.h"
#include "run/run_helper.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

constexpr const char* kNoManifest = "this build has no Vesmark Harness to install";

// The first line of npm's standard error that holds more than white space,
// trimmed and clipped.
std::string first_error_line(const std::string& stderr_bytes) {
    // Invalid UTF-8 is replaced rather than refused, so any bytes npm wrote can be scanned.
    const std::string text = pv::utf8_lossy(stderr_bytes);
    std::string_view rest = text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        // Trimming is used only to test for blankness; the line itself is returned as written,
        // clipped to kNpmErrorChars. Example: "\n  \nnpm ERR! code E404\n" skips two lines and
        // gives "npm ERR! code E404".
        if (!model::trim_white_space(line).empty()) return model::clip_chars(line, kNpmErrorChars);
        // A last line without a newline is still checked, then the scan ends.
        if (end == std::string_view::npos) break;
        rest.remove_prefix(end + 1);
    }
    return {};
}

// Removes the staging folder when the install ends before its rename.
class Staging {
public:
    explicit Staging(fs::path folder) : folder_(std::move(folder)) {}
    ~Staging() {
        if (folder_.empty()) return;
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }
    Staging(const Staging&) = delete;
    Staging& operator=(const Staging&) = delete;

    const fs::path& path() const { return folder_; }
    // Clearing the path disarms the destructor once the folder has been renamed away.
    void keep() { folder_.clear(); }

private:
    fs::path folder_;
};

// Every entry of `harness_dir` but `keep`, each removed with everything in it;
// failures are ignored.
void remove_others(const fs::path& harness_dir, const fs::path& keep) {
    std::error_code ec;
    // A listing error only stops the cleanup; entries left behind are removed by a later install's
    // pass.
    fs::directory_iterator it(harness_dir, ec), end;
    if (ec) return;
    std::vector<fs::path> doomed;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        // Compared by file name alone, since every entry comes from harness_dir and keep sits
        // directly inside it.
        if (it->path().filename() != keep.filename()) doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) fs::remove_all(p, ec);
}

}  // namespace

pv::Result<HarnessProgram> install(const fs::path& base) {
    const auto m = manifest();
    if (!m) return pv::Error(kNoManifest);
    // An install already present under base returns at once, before Node.js is fetched.
    if (auto found = installed_under(base)) return *found;

    const fs::path node = PV_TRY(provide_node(base, *m));

    const fs::path harness_dir = base / "harness";
    PV_TRY(pv::make_dirs(harness_dir));
    Staging staging(harness_dir / (".install-" + pv::random_uuid_hex()));
    PV_TRY(pv::make_dirs(staging.path()));

    const char* engine_path = std::getenv("PATH");
    // The private Node.js folder comes first on PATH, so npm and the launcher find that node
    // before any other; an unset PATH leaves a trailing colon.
    const std::string path =
        node_program(node).parent_path().string() + ":" + (engine_path ? engine_path : "");

    // npm into the staging folder.
    const fs::path cache = staging.path() / ".npm-cache";
    // The npm cache lives inside staging, so a failure removes it with staging; on success it is
    // deleted before the rename.
    run::Command npm{.program = node_program(node).string(),
                     .args = {npm_cli_path(node).string(), "install", "--prefix", staging.path().string(),
                              "--ignore-scripts", "--no-audit", "--no-fund", "--no-update-notifier",
                              "--loglevel=error", m->package + "@" + m->version},
                     .env = {{"PATH", path}, {"npm_config_cache", cache.string()}},
                     .cwd = {}};
    auto npm_out = run::run_helper(npm, kNpmLimit);
    if (!npm_out) return std::move(npm_out).error().context("installing Vesmark Harness");
    // A nonzero exit gives npm's first non-blank error line; a failed start or an exceeded time
    // limit comes back from the runner with context instead.
    if (npm_out->status != 0)
        return pv::Error("npm couldn't install Vesmark Harness: " + first_error_line(npm_out->stderr));
    std::error_code ec;
    // Errors are ignored here; the point is only to keep the cache out of the version folder.
    fs::remove_all(cache, ec);

    // Drops packages built for an OS or CPU other than this build's kOsWord and kCpuWord.
    prune_other_platforms(staging.path() / "node_modules", 0, kOsWord, kCpuWord);

    // The launcher must be there and run.
    const fs::path launcher = launcher_path(staging.path());
    if (!fs::is_regular_file(launcher, ec))
        return pv::Error("Vesmark Harness installed without its `vesmark` program");
    run::Command check{
        .program = launcher.string(), .args = {"--version"}, .env = {{"PATH", path}}, .cwd = {}};
    auto check_out = PV_TRY(run::run_helper(check, kLauncherVersionLimit));
    if (check_out.status != 0) return pv::Error("the installed Vesmark Harness doesn't run");

    // node-bin, then the switch by a rename.
    PV_TRY(pv::write_file_atomic(staging.path() / "node-bin", pv::utf8_lossy(node.string()),
                                 pv::FileMode::private_file));
    // Any folder of the same version is removed first, because a rename onto a non-empty directory
    // fails.
    const fs::path folder = harness_dir / m->version;
    fs::remove_all(folder, ec);
    fs::rename(staging.path(), folder, ec);
    if (ec) return pv::Error::from_errno("moving Vesmark Harness into " + folder.string(), ec.value());
    // Only now is staging kept, since its folder has become the version folder.
    staging.keep();
    // Runs only after a successful rename, so older versions and staging folders of interrupted
    // installs disappear only once the new one is in place.
    remove_others(harness_dir, folder);

    // The result is looked up the way later callers will look it up, so a tree that
    // installed_under rejects becomes an error here.
    if (auto found = installed_under(base)) return *found;
    return pv::Error("Vesmark Harness didn't install completely");
}

}  // namespace harness
