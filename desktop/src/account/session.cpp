/*
 * Converts a session for the App, dropping the refresh token, and supplies the real clock behind
 * the Clock interface.
 */
#include "account/session.h"

#include <thread>

namespace account {

os::AccountSession app_session(const AccountSession& session) {
    return os::AccountSession{session.access_token, session.expires_at, session.email};
}

namespace {

class SystemClock final : public Clock {
public:
    Instant now() const override { return std::chrono::steady_clock::now(); }
    void sleep(Duration d) const override {
        if (d > Duration::zero()) std::this_thread::sleep_for(d);
    }
};

}  // namespace

std::shared_ptr<const Clock> system_clock() {
    // One instance, made on the first call and shared by every caller.
    static const auto clock = std::make_shared<const SystemClock>();
    return clock;
}

}  // namespace account
