/*
 * Collects the subcommands, each defined in its own file, into one array of pointers that
 * subcommands() exposes and find() searches by exact name.
 */
#include "cli/subcommand.h"

namespace cli {

// extern lets these names refer to the const objects defined with extern in the subcommand files;
// a plain const declaration would have internal linkage.
extern const Subcommand kAgents;
extern const Subcommand kAttach;
extern const Subcommand kBusPost;
extern const Subcommand kCardsMcp;
extern const Subcommand kConsoleType;
extern const Subcommand kHarness;
extern const Subcommand kHistory;
extern const Subcommand kHook;
extern const Subcommand kHooks;
extern const Subcommand kInstalled;
extern const Subcommand kProbe;
extern const Subcommand kPtyHost;
extern const Subcommand kReport;
extern const Subcommand kServe;
extern const Subcommand kVersion;
extern const Subcommand kVesmarkToken;

// One row per subcommand, in alphabetical order.
namespace {
// clang-format off
const Subcommand* const kAll[] = {
    &kAgents,
    &kAttach,
    &kBusPost,
    &kCardsMcp,
    &kConsoleType,
    &kHarness,
    &kHistory,
    &kHook,
    &kHooks,
    &kInstalled,
    &kProbe,
    &kPtyHost,
    &kReport,
    &kServe,
    &kVersion,
    &kVesmarkToken,
};
// clang-format on
}  // namespace

std::span<const Subcommand* const> subcommands() { return kAll; }

const Subcommand* find(std::string_view name) {
    // A linear scan; the first row with that exact name wins.
    for (const Subcommand* s : kAll)
        if (s->name == name) return s;
    return nullptr;
}

std::string_view word(const Args& args, std::size_t n) {
    // Positions are 1-based: for args {"hooks", "install"}, word 2 is "install" and words 0 and 3
    // are empty.
    if (n == 0 || n > args.size()) return {};
    return args[n - 1];
}

}  // namespace cli
