// Where a hosted session's socket lives. A session named N is served on the
// local socket "pyrvane-pty-<user>-N" of the socket folder (see
// platform/local_socket.h), <user> being the login name reduced to its ASCII
// letters and digits.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/folders.h"

namespace pty {

// The login name (pv::user_folders().user) with every character but ASCII
// letters and digits dropped; empty when nothing is left.
std::string pipe_user(std::string_view user);

// "pyrvane-pty-<pipe_user(user)>-<session>". Does not check the session name;
// its callers do.
std::string pipe_name(std::string_view session, std::string_view user);

// The same for the login name of this process's environment.
std::string pipe_name(std::string_view session);
std::string pipe_name(std::string_view session, const pv::EnvLookup& env);

// The socket file of the session in the socket folder of this process's
// environment.
std::filesystem::path pipe_path(std::string_view session);

}  // namespace pty
