// The signed-in start of the live desktop tests that run inside a private
// keyring session (support/keyring_session.h): the refresh token the desktop
// finds in the keyring, and a fake account service that renews it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "account/account_support.h"
#include "platform/helper_runner.h"
#include "support/programs.h"

namespace desktop_test {

// Stores the refresh token as the desktop keeps it. A keyring that has
// just started can refuse the first item ("An error occurred on the
// device") while it is still making its collection: it is tried again.
inline void seed_refresh_token(const std::string& token) {
    platform::HelperCommand store{
        "sh",
        {"-c",
         "printf %s \"$0\" | secret-tool store --label='Vesmark Pyrvane refresh token' "
         "xdg:schema com.vesmark.pyrvane.Credential target pyrvane/refresh-token",
         token},
        {},
        {},
        0};
    std::string why;
    EXPECT_TRUE(wait_until(
        [&] {
            auto out = platform::run_helper(store, std::chrono::seconds(30));
            why = out.ok() ? out->stderr : out.error().full_text();
            return out.ok() && out->status == 0;
        },
        std::chrono::seconds(30)))
        << why;
}

// The account service renewing the seeded token: access token "acc-N" and
// refresh token "ref-N" at the N-th renewal.
struct RenewingAccount {
    account_test::FakeAccountService service;
    int renewals = 0;

    RenewingAccount() {
        service.on([this](const account_test::Seen& seen, int) {
            if (seen.target == "/auth/v1/token?grant_type=refresh_token")
                return account_test::Reply{200, account_test::token_reply("acc-" + std::to_string(++renewals),
                                                                          "ref-" + std::to_string(renewals))};
            return account_test::Reply{404, "{}"};
        });
    }
};

}  // namespace desktop_test
