// `harness [status|install]`: the maker's harness. No word (or "status")
// prints the harness status as one compact JSON line; "install" installs it:
// into the folder after `--root` when one is given, else into the support
// folder without the install lock and state when `--download-node` is given,
// else through the locked install (only when none is found), and prints
// "Vesmark Harness <version> at <folder> (Node.js in <folder>), <s> s".
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "cli/subcommand.h"
#include "common/utf8.h"
#include "harness/ensure.h"
#include "harness/install.h"
#include "harness/status.h"
#include "launch/installed.h"
#include "platform/support.h"

namespace cli {

namespace {

void print_line(const std::string& text) {
    const std::string line = text + "\n";
    std::fwrite(line.data(), 1, line.size(), stdout);
    std::fflush(stdout);
}

// Whether the program search finds the maker's harness on this computer
// (not an override or this engine's own install).
bool harness_on_computer() {
    const auto kinds = launch::installed_kinds_report().kinds;
    return std::find(kinds.begin(), kinds.end(), model::AgentKind::Vesmark) != kinds.end();
}

pv::Result<int> install(const Args& args) {
    std::optional<std::filesystem::path> root;
    const auto at = std::find(args.begin(), args.end(), "--root");
    if (at != args.end() && at + 1 != args.end()) root = *(at + 1);
    const bool download_node = std::find(args.begin(), args.end(), "--download-node") != args.end();

    const auto began = std::chrono::steady_clock::now();
    const harness::HarnessProgram h = root            ? PV_TRY(harness::install(*root))
                                      : download_node ? PV_TRY(harness::install(platform::support_dir()))
                                                      : PV_TRY(harness::ensure_installed());
    const auto elapsed = std::chrono::steady_clock::now() - began;
    const auto whole = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
    const float seconds =
        static_cast<float>(whole.count()) + static_cast<float>((elapsed - whole).count()) / 1'000'000'000.0f;
    print_line(fmt::format("Vesmark Harness {} at {} (Node.js in {}), {:.1f} s", h.version,
                           pv::utf8_lossy(h.folder.string()), pv::utf8_lossy(h.node.string()), seconds));
    return 0;
}

}  // namespace

static pv::Result<int> run(const Args& args) {
    const std::string_view what = word(args, 2);
    if (args.size() < 2 || what == "status") {
        print_line(pv::json::compact(harness::status(harness_on_computer()).to_value()));
        return 0;
    }
    if (what == "install") return install(args);
    return pv::Error("unknown harness command: " + std::string(what));
}

extern const Subcommand kHarness = {.name = "harness", .run = run};

}  // namespace cli
