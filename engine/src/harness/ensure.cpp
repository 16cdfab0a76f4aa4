/*
 * Serialises harness installs within this process and records their progress in a state that any
 * thread may copy.
 */
#include "harness/ensure.h"

#include <mutex>

#include "harness/install.h"
#include "platform/support.h"

namespace harness {

namespace {

std::mutex g_install_mu;  // held for a whole ensure_installed
std::mutex g_state_mu;    // guards state(); taken after g_install_mu

InstallState& state() {
    // Never freed, so reads of the state stay valid during static destruction.
    static auto* s = new InstallState(InstallIdle{});
    return *s;
}

void set_state(InstallState next) {
    std::lock_guard lock(g_state_mu);
    state() = std::move(next);
}

}  // namespace

InstallState install_state() {
    std::lock_guard lock(g_state_mu);
    return state();
}

pv::Result<HarnessProgram> ensure_installed() {
    std::lock_guard install_lock(g_install_mu);
    // Checked under the install lock, so a caller that waited behind a finished install gets the
    // found harness without installing again.
    if (auto found = program_paths()) return *found;
    set_state(InstallRunning{});
    pv::Result<HarnessProgram> out = install(platform::support_dir());
    if (out)
        set_state(InstallIdle{});
    else
        set_state(InstallFailed{out.error().full_text()});
    return out;
}

}  // namespace harness
