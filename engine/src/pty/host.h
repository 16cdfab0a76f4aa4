// `pyrvane-engine pty-host <name>`: the process that hosts one session. It
// runs the program that <pty>/<name>.spec.json describes on a pseudo
// terminal, keeps a screen model of everything it prints, and serves the
// session's socket (protocol.h) until the program ends.
//
// Files of the pty folder (session_files.h): it takes the description
// (removing it), writes <name>.json once the program runs, and at the
// program's end writes <name>.ended and removes <name>.json. When anything
// fails after the name test it leaves its error, with every cause, in
// <name>.error.txt for the starter.
#pragma once

#include <string_view>

#include "common/result.h"

namespace pty::host {

// Hosts the session `name`. A normal end does not return: the process ends
// with exit status 0 once the program has ended. Failures:
//   "invalid session name" (nothing written)
//   "the session's description is missing" (cause: the system error)
//   the description's reading error
//   "another session already has this name" (cause: why the socket could not
//     be had, "Address already in use" when another host serves the name)
//   "couldn't start <program>: <system error>"
//   the error of writing the session file or the end marker
pv::Status run(std::string_view name);

}  // namespace pty::host
