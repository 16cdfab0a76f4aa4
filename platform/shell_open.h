// Opens a link, file or folder with the desktop's own opener (xdg-open), the
// way a user's double click would, but never runs a program: only http(s) and
// mailto links, the maker's app's canvas links ("vesmark://canvas/<id>", the id
// of letters, digits, '.', '_' and '-') and existing files and folders are opened; a program, a
// launcher (.desktop) or a file the desktop would run is shown in its folder.
//
// Threads: safe from any thread; the call waits a few seconds at most.
#pragma once

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace platform {

// How a target is opened.
struct OpenOptions {
    std::string opener = "xdg-open";       // looked up on PATH when the name has no '/'
    std::chrono::milliseconds wait{5000};  // an opener still busy after this has accepted
    std::vector<std::string> exact_links;  // links accepted when the target is exactly one
};

// The one argument the opener is given for `target`: the link as it is, the
// absolute path of a folder or a plain file, or the folder that holds a
// program. Fails with "couldn't open <target>" for anything else (other
// schemes, a text that starts like a link ("javascript:", "file:") even when
// such a file exists, paths that do not exist, devices, control characters).
pv::Result<std::string> shell_open_argument(std::string_view target);
pv::Result<std::string> shell_open_argument(std::string_view target, const OpenOptions& options);

// Hands `target` to xdg-open. Success once the opener has accepted it (exited
// with 0, or is still busy after a few seconds); otherwise
// "couldn't open <target>".
pv::Status shell_open(std::string_view target);

// The same with another opener program (looked up on PATH when the name has
// no '/'); tests use a stand-in.
pv::Status shell_open(std::string_view target, const std::string& opener);

// The same with every option given. The opener's exit is awaited for
// `options.wait`; one still running then is collected in the background.
pv::Status shell_open(std::string_view target, const OpenOptions& options);

}  // namespace platform
