// Failures of typing into an agent's terminal. A plain failure promises that
// nothing reached the terminal; an uncertain one says that some input may
// already be there, so the caller must not type it again. The delivery worker
// reads `uncertain` to choose its outcome.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "common/result.h"
#include "run/run_helper.h"

namespace launch {

struct TypingError {
    pv::Error error;         // the sentence for the user, with its causes
    bool uncertain = false;  // some input may already be in the terminal
};

// Nothing, or the typing failure.
class [[nodiscard]] TypingStatus {
public:
    TypingStatus() = default;
    // A plain failure (nothing typed), or success when `status` is ok.
    TypingStatus(pv::Status status) {
        if (!status.ok()) failure_ = TypingError{std::move(status).error(), false};
    }
    TypingStatus(pv::Error error) : failure_(TypingError{std::move(error), false}) {}
    TypingStatus(TypingError error) : failure_(std::move(error)) {}

    static TypingStatus uncertain(pv::Error error) { return TypingError{std::move(error), true}; }

    bool ok() const { return !failure_; }
    explicit operator bool() const { return ok(); }
    bool is_uncertain() const { return failure_ && failure_->uncertain; }
    const pv::Error& error() const { return failure_->error; }
    const TypingError& failure() const { return *failure_; }

private:
    std::optional<TypingError> failure_;
};

// The uncertain "the text went in but Enter didn't (<cause with its causes>)".
TypingStatus enter_failed_error(const pv::Error& cause);

// Runs a program that types through run::run_helper. A run past `limit` with
// `may_have_gone_in` set becomes the uncertain "<time-out sentence>; the
// message may or may not have gone in"; every other failure stays plain.
pv::Result<run::HelperOutput> run_typing_helper(const run::Command& command, std::chrono::nanoseconds limit,
                                                bool may_have_gone_in, bool* uncertain);

// The helper's output with surrounding white space removed.
std::string trimmed(const std::string& text);

}  // namespace launch
