/*
 * Builds a session's socket name from a fixed prefix, the login name reduced to ASCII letters and
 * digits, and the session name. The overloads differ only in where the login name comes from.
 */
#include "pty/pipe_name.h"

#include "platform/local_socket.h"

namespace pty {

std::string pipe_user(std::string_view user) {
    std::string out;
    for (char c : user) {
        // Explicit ranges keep the test free of locale, so a login of "jo.ann" gives "joann".
        bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (keep) out += c;
    }
    return out;
}

std::string pipe_name(std::string_view session, std::string_view user) {
    std::string out = "pyrvane-pty-";
    out += pipe_user(user);
    out += '-';
    out += session;
    return out;
}

std::string pipe_name(std::string_view session) { return pipe_name(session, pv::user_folders().user); }

std::string pipe_name(std::string_view session, const pv::EnvLookup& env) {
    return pipe_name(session, pv::user_folders(env).user);
}

std::filesystem::path pipe_path(std::string_view session) {
    const std::filesystem::path dir = platform::socket_dir();
    return platform::socket_path(dir, pipe_name(session));
}

}  // namespace pty
