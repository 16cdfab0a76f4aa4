// A program started to run on its own: the engine neither waits for it nor
// collects it, and it outlives the engine. Started by child_starter.h.
//
// The program starts from an argv vector (never a shell) with the engine's
// environment and its standard input, output and error; no other descriptor of
// ours reaches it. It is started through an intermediate process that makes a
// new session and exits at once, so the program leads no session (it can
// never take a terminal as its controlling terminal), is in no process group
// of ours, and is collected by the system, not by us. It starts with default
// signal dispositions (SIGPIPE, which we ignore, too) and an empty signal mask.
//
// Threads: callable from any thread; everything the children need is made
// before the first fork.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace platform {

// Starts `program` (a path with a "/", or a name looked up on PATH) with
// `args` after its name, and returns once it has been exec'd or has failed to
// be. The failure's message is the system's sentence for the cause ("No such
// file or directory" for a program not found) and sys_errno holds the number.
pv::Status start_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace platform
