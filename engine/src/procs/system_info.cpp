/*
 * Holds per-pid facts read through a ProcReader: refresh reads each listed process's row, then
 * each fact its Facts setting asks for, and recomputes the name, while lookup returns what is
 * stored. Facts that are not re-read keep their old values, and an empty result counts as missing,
 * so a when_missing fact is tried again at the next refresh.
 */
#include "procs/system_info.h"

#include "common/utf8.h"

namespace procs {

namespace {

// The kernel keeps 16 bytes of command name, the last one a NUL.
constexpr std::size_t kCommMax = 15;

bool wanted(Read how, bool missing) {
    return how == Read::every_time || (how == Read::when_missing && missing);
}

std::vector<std::string> as_text(std::vector<std::string> items) {
    for (auto& item : items) item = pv::utf8_lossy(item);
    return items;
}

std::string_view last_component(std::string_view path) {
    std::size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string process_name(std::string_view comm, const std::optional<std::filesystem::path>& exe,
                         std::string_view first_arg) {
    // Only a name of exactly 15 bytes may be cut, and the candidate must be longer and start with
    // it: comm "python3" stays as it is, while comm "my-long-daemon-" with executable
    // /opt/x/my-long-daemon-worker becomes "my-long-daemon-worker".
    if (comm.size() == kCommMax) {
        std::string exe_text = exe ? exe->string() : std::string();
        for (std::string_view whole : {last_component(exe_text), last_component(first_arg)})
            if (whole.size() > comm.size() && whole.starts_with(comm)) return pv::utf8_lossy(whole);
    }
    return pv::utf8_lossy(comm);
}

SystemInfo::SystemInfo(std::shared_ptr<platform::ProcReader> reader) : reader_(std::move(reader)) {}

SystemInfo SystemInfo::real() { return SystemInfo(std::make_shared<platform::ProcfsReader>()); }

void SystemInfo::refresh(std::span<const std::uint32_t> pids, const Facts& facts, bool forget_ended) {
    for (std::uint32_t pid : pids) {
        std::optional<platform::ProcRow> row = reader_->row(pid);
        if (!row) {
            if (forget_ended) known_.erase(pid);
            continue;
        }
        KnownProcess& known = known_[pid];
        // The raw first argument, for a command name the system cut short.
        std::string first_arg_raw;
        if (wanted(facts.cmd, known.cmd.empty())) {
            std::vector<std::string> cmd = reader_->cmdline(pid).value_or(std::vector<std::string>{});
            // The first argument is kept raw, before the lossy conversion, so the name match sees
            // the original bytes; a failed read leaves cmd empty.
            if (!cmd.empty()) first_arg_raw = cmd.front();
            known.cmd = as_text(std::move(cmd));
        } else if (!known.cmd.empty()) {
            first_arg_raw = known.cmd.front();
        }
        if (wanted(facts.exe, !known.exe)) known.exe = reader_->exe(pid);
        if (wanted(facts.cwd, !known.cwd)) known.cwd = reader_->cwd(pid);
        if (wanted(facts.env, known.env.empty()))
            known.env = as_text(reader_->environment(pid).value_or(std::vector<std::string>{}));
        // The name is recomputed on every refresh from the current command name.
        known.name = process_name(row->comm, known.exe, first_arg_raw);
    }
}

const KnownProcess* SystemInfo::lookup(std::uint32_t pid) const {
    auto it = known_.find(pid);
    return it == known_.end() ? nullptr : &it->second;
}

}  // namespace procs
