/*
 * Builds and renders Error values: from_errno keeps strerror's text as the only cause, context
 * moves the old message to the front of the causes under a new one, and full_text and report
 * flatten that chain into one line or an indented block.
 */
#include "common/result.h"

#include <cstring>

namespace pv {

Error Error::from_errno(std::string what, int err) {
    Error e(std::move(what));
    e.causes.push_back(std::strerror(err));
    e.sys_errno = err;
    return e;
}

Error Error::context(std::string outer) && {
    Error e(std::move(outer));
    e.causes.reserve(causes.size() + 1);
    e.causes.push_back(std::move(message));
    for (auto& c : causes) e.causes.push_back(std::move(c));
    e.sys_errno = sys_errno;
    return e;
}

// The lvalue overload copies first so this error keeps its own message and causes, then hands the
// copy to the moving overload.
Error Error::context(std::string outer) const& {
    Error copy = *this;
    return std::move(copy).context(std::move(outer));
}

std::string Error::full_text() const {
    std::string out = message;
    for (const auto& c : causes) {
        out += ": ";
        out += c;
    }
    return out;
}

std::string Error::report() const {
    std::string out = message;
    if (causes.empty()) return out;
    out += "\n\nCaused by:";
    if (causes.size() == 1) {
        out += "\n    " + causes[0];
        return out;
    }
    for (std::size_t i = 0; i < causes.size(); ++i) out += "\n    " + std::to_string(i) + ": " + causes[i];
    return out;
}

}  // namespace pv
