/*
 * Provides a private Node.js runtime for the harness. provide_node first asks usable_node whether
 * the versioned folder under runtime already works. Only when it does not is an archive downloaded
 * and its SHA-256 hex digest compared with the manifest. unpack_node then writes and extracts the
 * archive inside a random temporary folder and renames the top folder into place. The temporary
 * folder is always removed afterwards, other "node-v" folders are deleted, and the result is
 * returned only after usable_node accepts it again.
 */
#include "harness/node_runtime.h"

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <system_error>
#include <vector>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/random_uuid.h"
#include "common/sha256.h"
#include "common/utf8.h"
#include "common/write_all.h"
#include "harness/node_download.h"
#include "harness/program_paths.h"
#include "platform/hex.h"
#include "run/run_helper.h"

namespace harness {

namespace fs = std::filesystem;

namespace {

constexpr const char* kChecksumText = "the Node.js download didn't match its checksum, so it wasn't used";
constexpr const char* kDoesNotRun = "the downloaded Node.js doesn't run on this computer";

// How one platform's archive is stored and unpacked: the file extension, the tar program to run
// and its flags.
struct Unpacker {
    std::string_view extension;
    std::string_view program;
    std::string_view flags;
};

// Any word other than "linux" or "darwin" falls to the zip case, which still goes through tar,
// with -xf. On darwin the system tar is named by its full path.
Unpacker unpacker_for(std::string_view os_word) {
    if (os_word == "linux") return {"tar.xz", "tar", "-xJf"};
    if (os_word == "darwin") return {"tar.gz", "/usr/bin/tar", "-xzf"};
    return {"zip", "tar", "-xf"};
}

// Writes the bytes to a new private file, replacing one of the same name.
pv::Status write_bytes(const fs::path& file, std::string_view bytes) {
    return pv::write_file_atomic(file, bytes, pv::FileMode::private_file);
}

// Removes every entry of `runtime` whose name begins with "node-v" but the
// one named `keep`; failures are ignored, an unreadable folder skips it all.
void remove_other_runtimes(const fs::path& runtime, const std::string& keep) {
    std::error_code ec;
    fs::directory_iterator it(runtime, ec), end;
    if (ec) return;
    // Paths are gathered first and removed after the walk, so the iterator never passes over
    // entries being deleted.
    std::vector<fs::path> doomed;
    for (; it != end; it.increment(ec)) {
        if (ec) break;
        const std::string name = it->path().filename().string();
        if (name.starts_with("node-v") && name != keep) doomed.push_back(it->path());
    }
    for (const fs::path& p : doomed) fs::remove_all(p, ec);
}

}  // namespace

std::optional<fs::path> usable_node(const fs::path& folder, const NodeVersion& minimum) {
    std::error_code ec;
    if (!fs::is_regular_file(npm_cli_path(folder), ec)) return std::nullopt;
    // Empty env and cwd fields are given, so only the program path and the --version argument are
    // chosen here.
    run::Command cmd{.program = node_program(folder).string(), .args = {"--version"}, .env = {}, .cwd = {}};
    auto out = run::run_helper(cmd, kNodeVersionLimit);
    if (!out || out->status != 0) return std::nullopt;
    const auto version = parse_version(pv::utf8_lossy(out->stdout));
    if (!version || *version < minimum) return std::nullopt;
    return folder;
}

pv::Status unpack_node(const fs::path& temp, std::string_view os_word, std::string_view bytes,
                       const fs::path& target, std::string_view top) {
    const Unpacker u = unpacker_for(os_word);
    const fs::path archive = temp / ("node." + std::string(u.extension));
    PV_TRY(write_bytes(archive, bytes));
    run::Command cmd{.program = std::string(u.program),
                     .args = {std::string(u.flags), archive.string(), "-C", temp.string()},
                     .env = {},
                     .cwd = {}};
    auto out = PV_TRY(run::run_helper(cmd, kUnpackLimit));
    if (out.status != 0) return pv::Error("couldn't unpack Node.js");
    std::error_code ec;
    // The old target is cleared first because rename cannot replace a non-empty folder. Only
    // rename's error decides the result.
    fs::remove_all(target, ec);
    fs::rename(temp / std::string(top), target, ec);
    if (ec) return pv::Error::from_errno("moving Node.js into " + target.string(), ec.value());
    return {};
}

pv::Result<fs::path> provide_node(const fs::path& base, const HarnessManifest& m) {
    const std::string name = "node-v" + m.node_version + "-" + platform_key();
    const fs::path runtime = base / "runtime";
    const fs::path target = runtime / name;
    // A working install is reused with no download or checksum. The name joins the manifest
    // version and the platform key, so changing either leads to a new folder and a download.
    if (usable_node(target, m.node_minimum)) return target;

    const std::string bytes = PV_TRY(download_node_archive(m.node_url));
    std::string digest;
    platform::append_hex(pv::sha256(bytes), digest);
    // The digest is compared as hex text before anything is written, so a mismatched archive never
    // reaches the disk.
    if (digest != m.node_sha256) return pv::Error(kChecksumText);

    PV_TRY(pv::make_dirs(runtime));
    // The random name keeps separate downloads apart. The leading dot keeps the folder out of
    // remove_other_runtimes, which only removes names starting with "node-v".
    const fs::path temp = runtime / (".node-" + pv::random_uuid_hex());
    PV_TRY(pv::make_dirs(temp));
    pv::Status unpacked = unpack_node(temp, kOsWord, bytes, target, name);
    std::error_code ec;
    // Removal runs before the unpack result is checked, so a failed unpack leaves no temporary
    // folder either.
    fs::remove_all(temp, ec);
    if (!unpacked) return std::move(unpacked).error();

    remove_other_runtimes(runtime, name);
    // The second check proves that the freshly unpacked program runs on this computer.
    if (!usable_node(target, m.node_minimum)) return pv::Error(kDoesNotRun);
    return target;
}

}  // namespace harness
