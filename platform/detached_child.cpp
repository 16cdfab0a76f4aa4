#include "platform/detached_child.h"

#include "platform/child_exec.h"
#include "platform/child_starter.h"

namespace platform {

pv::Status start_detached(const std::string& program, const std::vector<std::string>& args) {
    ChildOptions options;
    options.program = program;
    options.args = args;
    options.streams = ChildStreams::inherit;
    options.group = ChildGroup::session;
    options.detached = true;
    auto started = start_child(options);
    // Every failure reads as the system's sentence for its cause.
    if (!started) return child_exec::system_error(started.error().sys_errno);
    return pv::ok();
}

}  // namespace platform
