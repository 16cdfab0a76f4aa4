#include "harness/install_thread.h"

#include <system_error>

#include "harness/program_paths.h"

namespace harness {

pv::Result<HarnessProgram> start_install_thread(std::chrono::steady_clock::time_point) {
    if (auto found = program_paths()) {
        HarnessProgram out{found->program, std::nullopt};
        if (found->node) {
            // PYRVANE_HARNESS_NODE_BIN may name the node program or its folder.
            std::error_code ec;
            out.node =
                std::filesystem::is_directory(*found->node, ec) ? *found->node : found->node->parent_path();
        } else {
            out.node = found->program.parent_path();
        }
        return out;
    }
    return pv::Error("this build has no Vesmark Harness to install");
}

}  // namespace harness
