/*
 * Finds and runs the bus program. program_override takes PYRVANE_BUS_BIN, then the installed copy
 * in the support folder; program_path also installs that copy from the "vesmark-bus" file beside
 * the engine when neither exists. program_command and run_program add VESMARK_BUS_RUNTIME_DIR to
 * each run, and stop_daemon runs `stop` only when a program is found. The overloads taking an
 * EnvLookup or ProgramPlaces let callers give their own environment and engine path.
 */
#include "bus/bus_program.h"

#include <mutex>
#include <system_error>

#include "bus/manifest.h"
#include "common/random_uuid.h"
#include "platform/support.h"

namespace bus {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* process_env(const char* name) { return std::getenv(name); }

// A path that cannot be checked counts as missing. exists follows symlinks, so a link to a file
// counts as a file.
bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

pv::Error io_error(std::string what, const std::error_code& ec) {
    pv::Error e(std::move(what));
    e.causes.push_back(ec.message());
    e.sys_errno = ec.value();
    return e;
}

// Copies the shipped program over `target` through a fresh file of a random
// name beside it (created new, so nothing planted there is written through).
pv::Status install(const fs::path& shipped, const fs::path& target) {
    const fs::path folder = target.parent_path();
    if (folder.empty()) return pv::Error("no folder");
    PV_TRY(pv::make_dirs(folder));
    // A hidden name with a random part, beside the target so the rename below stays on one file
    // system. copy_options::none makes copy_file fail when that name already exists, so nothing
    // already there is written through.
    const fs::path fresh = folder / ("." + target.filename().string() + "." + pv::random_uuid_hex() + ".new");
    std::error_code ec;
    fs::copy_file(shipped, fresh, fs::copy_options::none, ec);
    if (ec) return io_error("copying \"" + shipped.string() + "\" to \"" + fresh.string() + "\"", ec);
    // Adds owner read, write and execute to whatever mode the copy got, keeping the other bits.
    fs::permissions(fresh, fs::perms::owner_all, fs::perm_options::add, ec);
    if (ec) return io_error("making \"" + fresh.string() + "\" executable", ec);
    // rename replaces any existing target in one step, so a reader sees either the old file or the
    // complete new one.
    fs::rename(fresh, target, ec);
    if (ec) {
        // The clean-up's own error is ignored; the rename error is the one reported.
        std::error_code gone;
        fs::remove(fresh, gone);
        return io_error("renaming \"" + fresh.string() + "\"", ec);
    }
    return pv::ok();
}

}  // namespace

std::optional<fs::path> program_override() { return program_override(process_env); }

std::optional<fs::path> program_override(const pv::EnvLookup& env) {
    const char* value = env("PYRVANE_BUS_BIN");
    // An empty value counts as unset, and a value naming a folder or a missing file falls through
    // to the installed copy instead of failing.
    if (value && *value && is_file(value)) return fs::path(value);
    auto installed = installed_program(kManifest, platform::support_dir(env));
    if (installed && is_file(*installed)) return installed;
    return std::nullopt;
}

ProgramPlaces standard_places() {
    ProgramPlaces places{process_env, std::nullopt};
    std::error_code ec;
    // When the link cannot be read, engine stays empty and program_path answers kNoBusText.
    fs::path engine = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) places.engine = std::move(engine);
    return places;
}

pv::Result<fs::path> program_path() { return program_path(standard_places()); }

pv::Result<fs::path> program_path(const ProgramPlaces& places) {
    // One lock per process spans the override check and the install, so two threads never both
    // copy.
    static std::mutex install_lock;
    std::lock_guard held(install_lock);
    if (auto p = program_override(places.env)) return *p;
    if (!places.engine) return pv::Error(std::string(kNoBusText));
    const fs::path shipped = places.engine->parent_path() / "vesmark-bus";
    if (!is_file(shipped)) return pv::Error(std::string(kNoBusText));
    const auto target = installed_program(kManifest, platform::support_dir(places.env));
    if (!target) return pv::Error("no install path");
    PV_TRY(install(shipped, *target));
    return *target;
}

fs::path runtime_dir() { return runtime_dir(process_env); }

fs::path runtime_dir(const pv::EnvLookup& env) {
    const char* value = env("VESMARK_BUS_RUNTIME_DIR");
    if (value && *value) return fs::path(value);
    return platform::support_dir(env) / "bus" / "run";
}

run::Command program_command(const fs::path& program) {
    run::Command command;
    command.program = program.string();
    // Uses the process environment through runtime_dir(), not any EnvLookup given elsewhere.
    command.env.push_back(run::EnvChange{"VESMARK_BUS_RUNTIME_DIR", runtime_dir().string()});
    return command;
}

pv::Result<run::HelperOutput> run_program(const std::vector<std::string>& args,
                                          std::chrono::nanoseconds limit) {
    // Never installs: until program_path has put a copy in place, this fails with
    // kNotDownloadedText.
    const std::optional<fs::path> program = program_override();
    if (!program) return pv::Error(std::string(kNotDownloadedText));
    run::Command command = program_command(*program);
    command.args = args;
    return run::run_helper(command, limit);
}

void stop_daemon() {
    // The outcome of `stop` is discarded.
    if (!program_override()) return;
    (void)run_program({"stop"}, 5s);
}

}  // namespace bus
