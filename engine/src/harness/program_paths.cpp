/*
 * Finds the harness launcher and the Node.js that runs it. program_paths takes the environment
 * override when PYRVANE_HARNESS_BIN names a file. Otherwise installed_under reads the manifest
 * version, then the node-bin text file in that version's folder, and accepts the install only when
 * both the launcher and <node>/bin/node exist. The overloads without an EnvLookup pass
 * std::getenv, so other callers can supply their own environment.
 */
#include "harness/program_paths.h"

#include <cstdlib>
#include <system_error>

#include "common/json/reader.h"
#include "common/whole_file.h"
#include "harness/manifest.h"
#include "platform/support.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

// The size limit of the node-bin file: one path.
constexpr std::uint64_t kMaxNodeBinFileBytes = 64 * 1024;

// Adapts std::getenv to the EnvLookup shape that the default overloads pass along.
const char* real_env(const char* name) { return std::getenv(name); }

bool is_file(const fs::path& p) {
    std::error_code ec;
    // The error_code overload turns a missing or unreadable path into false instead of an
    // exception.
    return fs::is_regular_file(p, ec);
}

std::string_view trim_blanks(std::string_view s) {
    auto blank = [](char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

fs::path HarnessProgram::node_bin() const {
    // For example, node "/opt/n" with /opt/n/bin/node present gives "/opt/n/bin", and node
    // "/opt/n/bin/node" gives "/opt/n/bin".
    if (is_file(node_program(node))) return node / "bin";
    if (is_file(node)) return node.parent_path();
    return node;
}

fs::path launcher_path(const fs::path& folder) { return folder / "node_modules" / ".bin" / "vesmark"; }

fs::path npm_cli_path(const fs::path& node) {
    return node / "lib" / "node_modules" / "npm" / "bin" / "npm-cli.js";
}

fs::path node_program(const fs::path& node) { return node / "bin" / "node"; }

std::optional<HarnessProgram> installed_under(const fs::path& base) {
    return installed_under(base, real_env);
}

std::optional<HarnessProgram> installed_under(const fs::path& base, const pv::EnvLookup& env) {
    const auto m = manifest(env);
    if (!m) return std::nullopt;
    const fs::path folder = base / "harness" / m->version;
    auto text = pv::read_whole_file(folder / "node-bin", kMaxNodeBinFileBytes);
    if (!text || !pv::json::valid_utf8(*text)) return std::nullopt;
    // Trimming drops a trailing line feed, so a file holding ".../node-v24\n" still names the
    // folder.
    const fs::path node(std::string(trim_blanks(*text)));
    const fs::path launcher = launcher_path(folder);
    if (!is_file(launcher) || !is_file(node_program(node))) return std::nullopt;
    return HarnessProgram{launcher, node, m->version, folder};
}

std::optional<HarnessProgram> program_paths() { return program_paths(real_env); }

std::optional<HarnessProgram> program_paths(const pv::EnvLookup& env) {
    const char* bin = env("PYRVANE_HARNESS_BIN");
    // An empty value counts as unset, and so does a value naming no existing file.
    if (bin != nullptr && *bin != '\0' && is_file(bin)) {
        const fs::path launcher(bin);
        const char* node = env("PYRVANE_HARNESS_NODE_BIN");
        // The override's Node.js path is used as given, without checking that it exists.
        return HarnessProgram{launcher,
                              node != nullptr && *node != '\0' ? fs::path(node) : launcher.parent_path(),
                              "dev", launcher.parent_path()};
    }
    return installed_under(platform::support_dir(env), env);
}

}  // namespace harness
