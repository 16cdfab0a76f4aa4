// Failures as values. An Error carries the sentence the user reads, and may wrap
// the causes under it (outermost first). Result<T> is either a T or an Error;
// PV_TRY passes an error up to the caller.
#pragma once

#include <cerrno>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace pv {

struct Error {
    std::string message;              // what the user reads: writing "/x/.a.tmp"
    std::vector<std::string> causes;  // underlying causes, outermost first
    int sys_errno = 0;                // 0 when no system call failed

    Error() = default;
    explicit Error(std::string msg) : message(std::move(msg)) {}

    // An error from a failed system call: `what` as the message, strerror as its cause.
    static Error from_errno(std::string what, int err = errno);

    // Wraps this error under a new outer message; the old message becomes the first cause.
    Error context(std::string outer) &&;
    Error context(std::string outer) const&;

    // The message and each cause joined by ": ".
    std::string full_text() const;

    // The report form: the message, then a blank line, "Caused by:" and one indented
    // line per cause (numbered from 0 when there are several).
    std::string report() const;
};

// Result<void> is Status.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::move(value)) {}
    Result(Error err) : v_(std::move(err)) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    Error& error() & { return std::get<1>(v_); }
    const Error& error() const& { return std::get<1>(v_); }
    Error&& error() && { return std::get<1>(std::move(v_)); }

private:
    std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Error err) : err_(std::move(err)), failed_(true) {}

    bool ok() const { return !failed_; }
    explicit operator bool() const { return ok(); }
    Error& error() & { return err_; }
    const Error& error() const& { return err_; }
    Error&& error() && { return std::move(err_); }

private:
    Error err_;
    bool failed_ = false;
};

using Status = Result<void>;

inline Status ok() { return {}; }

}  // namespace pv

// Evaluates a Result; on failure returns its error from the enclosing function,
// otherwise yields the value (for Result<void>, nothing).
#define PV_TRY(expr)                                                        \
    ({                                                                      \
        auto&& pv_try_result_ = (expr);                                     \
        if (!pv_try_result_.ok()) return std::move(pv_try_result_).error(); \
        ::pv::detail::unwrap(std::move(pv_try_result_));                    \
    })

namespace pv::detail {
template <class T>
T unwrap(Result<T>&& r) {
    return std::move(r).value();
}
inline void unwrap(Result<void>&&) {}
}  // namespace pv::detail
