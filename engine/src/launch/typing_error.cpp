/*
 * Builds the uncertain typing errors, runs typing helpers so that a time-out becomes uncertain,
 * and trims helper output.
 */
#include "launch/typing_error.h"

namespace launch {

TypingStatus enter_failed_error(const pv::Error& cause) {
    return TypingStatus::uncertain(
        pv::Error("the text went in but Enter didn't (" + cause.full_text() + ")"));
}

pv::Result<run::HelperOutput> run_typing_helper(const run::Command& command, std::chrono::nanoseconds limit,
                                                bool may_have_gone_in, bool* uncertain) {
    // Reset first, so that a success or a plain failure leaves the flag false.
    if (uncertain) *uncertain = false;
    auto out = run::run_helper(command, limit);
    // Only a time-out counts, and only when input may have gone in; a failing exit stays plain.
    if (!out.ok() && may_have_gone_in && run::is_timed_out(out.error())) {
        if (uncertain) *uncertain = true;
        return pv::Error(out.error().message + "; the message may or may not have gone in");
    }
    return out;
}

std::string trimmed(const std::string& text) {
    const char* ws = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(ws);
    // Text that is all white space gives an empty string; " ok\n" gives "ok".
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(ws);
    return text.substr(first, last - first + 1);
}

}  // namespace launch
