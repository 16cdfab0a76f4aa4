#include "bus/bus_program.h"

#include <mutex>
#include <system_error>

#include "platform/support.h"

namespace bus {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const char* process_env(const char* name) { return std::getenv(name); }

struct Confirmation {
    std::mutex mu;
    std::optional<std::chrono::steady_clock::time_point> at;  // guarded by mu
};

Confirmation& confirmation() {
    static Confirmation c;
    return c;
}

bool is_file(const fs::path& p) {
    std::error_code ec;
    return fs::exists(p, ec) && !fs::is_directory(p, ec);
}

std::string trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n\v\f");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n\v\f");
    return std::string(s.substr(first, last - first + 1));
}

}  // namespace

std::optional<fs::path> program_override() { return program_override(process_env); }

std::optional<fs::path> program_override(const pv::EnvLookup& env) {
    const char* value = env("PYRVANE_BUS_BIN");
    if (value && *value && is_file(value)) return fs::path(value);
    return std::nullopt;
}

pv::Result<fs::path> program_path() {
    static std::mutex install_lock;
    std::lock_guard held(install_lock);
    if (auto p = program_override()) return *p;
    std::error_code ec;
    const fs::path engine = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !is_file(engine.parent_path() / "vesmark-bus"))
        return pv::Error(
            "this copy of Pyrvane has no Vesmark Bus; rebuild it with scripts/build-bus-linux.sh");
    return pv::Error("no install path");
}

fs::path runtime_dir() { return runtime_dir(process_env); }

fs::path runtime_dir(const pv::EnvLookup& env) {
    const char* value = env("VESMARK_BUS_RUNTIME_DIR");
    if (value && *value) return fs::path(value);
    return platform::support_dir() / "bus" / "run";
}

pv::Result<run::HelperOutput> run_program(const std::vector<std::string>& args,
                                          std::chrono::nanoseconds limit) {
    const std::optional<fs::path> program = program_override();
    if (!program) return pv::Error("Vesmark Bus isn't downloaded yet");
    run::Command command;
    command.program = program->string();
    command.args = args;
    command.env.push_back(run::EnvChange{"VESMARK_BUS_RUNTIME_DIR", runtime_dir().string()});
    return run::run_helper(command, limit);
}

pv::Status ensure_daemon() {
    Confirmation& c = confirmation();
    {
        std::lock_guard lock(c.mu);
        if (c.at && std::chrono::steady_clock::now() - *c.at < kConfirmedFor) return pv::ok();
    }
    PV_TRY(program_path());
    auto status = run_program({"status"}, 3s);
    if (!status.ok() || status->status != 0) {
        pv::Error e("starting Vesmark Bus");
        e.causes.push_back("this engine can't start the Vesmark Bus daemon yet");
        return e;
    }
    auto list = PV_TRY(run_program({"scope", "list"}, 5s));
    const std::string quoted = "\"" + std::string(kScope) + "\"";
    if (list.stdout.find(quoted) == std::string::npos) {
        auto created = PV_TRY(run_program({"scope", "create", std::string(kScope)}, 5s));
        if (created.status != 0)
            return pv::Error("couldn't create Pyrvane's Bus scope: " + trimmed(created.stderr));
    }
    std::lock_guard lock(c.mu);
    c.at = std::chrono::steady_clock::now();
    return pv::ok();
}

}  // namespace bus
