// The saved sign-in end to end: the desktop program with the real engine,
// under a private session bus with an unlocked gnome-keyring and on the test
// display, against a fake account service. A refresh token seeded with
// secret-tool is renewed at start-up: the keyring then holds the new one and
// `pyrvane-engine vesmark-token` prints the new access token. A refused
// renewal leaves the old token in the keyring, and the engine has none.
#include "support/keyring_session.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include "account_support.h"
#include "platform/child_starter.h"
#include "platform/desktop/credential_store.h"
#include "ui/support.h"

namespace {

using namespace account_test;
using desktop_test::have;
using desktop_test::wait_until;

constexpr int kTests = 2;

TEST(AccountKeyring, SavedSignInAtStartUp) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon") || !have("secret-tool"))
        GTEST_SKIP() << "no dbus, gnome-keyring or secret-tool";
    if (!ui_test::ensure_display()) GTEST_SKIP() << "no display and Xvfb cannot start";
    desktop_test::Session s;
    auto env = s.env();
    env.push_back({"DISPLAY", std::string(std::getenv("DISPLAY"))});
    desktop_test::run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"},
                            desktop_test::kKeyringUp, "DISABLED_AccountKeyringInSession", env, kTests, 180s);
}

// [SECTION] inside the session

// A keyring that has just started can refuse the first item ("An error
// occurred on the device") while it is still making its collection: the
// token is stored again until it takes.
void seed(const std::string& token) {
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
    ASSERT_TRUE(wait_until(
        [&] {
            auto out = platform::run_helper(store, 30s);
            why = out.ok() ? out->stderr : out.error().full_text();
            return out.ok() && out->status == 0;
        },
        30s))
        << why;
}

std::optional<std::string> stored() {
    auto read = platform::credential_read(platform::CredentialSlot::RefreshToken);
    return read.ok() ? *read : std::nullopt;
}

// The desktop program over the real engine, with its own local folder.
struct Desktop {
    desktop_test::TempDir local;
    pid_t pid = -1;

    explicit Desktop(const std::string& service) {
        platform::ChildOptions options;
        options.program = PV_DESKTOP_PROGRAM;
        options.lookup = platform::ChildLookup::as_given;
        options.env = {{"PYRVANE_ENGINE", std::string(PV_ENGINE_PROGRAM)},
                       {"PYRVANE_ACCOUNT_URL", service},
                       {"PYRVANE_ACCOUNT_KEY", "anon-key"},
                       {"LOCALAPPDATA", local.path.string()}};
        auto child = platform::start_child(options);
        EXPECT_TRUE(child.ok()) << child.error().full_text();
        if (child.ok()) pid = child->pid;
    }
    ~Desktop() {
        if (pid <= 0) return;
        ::kill(pid, SIGTERM);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    // `pyrvane-engine vesmark-token` over the same folders.
    platform::HelperOutput vesmark_token() const {
        platform::HelperCommand command{
            PV_ENGINE_PROGRAM, {"vesmark-token"}, {{"LOCALAPPDATA", local.path.string()}}, {}, 0};
        auto out = platform::run_helper(command, 30s);
        return out.ok() ? *out : platform::HelperOutput{255, "", out.error().full_text()};
    }
};

TEST(DISABLED_AccountKeyringInSession, RenewedAtStartUp) {
    seed("seed-ref");
    ASSERT_EQ(stored(), "seed-ref");
    FakeAccountService fake;
    fake.on([](const Seen& seen, int) {
        if (seen.target == "/auth/v1/token?grant_type=refresh_token" &&
            seen.body == R"({"refresh_token":"seed-ref"})")
            return Reply{200, token_reply("acc-new", "ref-new", 3600)};
        return Reply{401, "{}"};
    });
    Desktop desktop(fake.base());
    ASSERT_TRUE(wait_until([&] { return stored() == "ref-new"; }, 90s)) << stored().value_or("(none)");
    platform::HelperOutput token;
    EXPECT_TRUE(wait_until(
        [&] {
            token = desktop.vesmark_token();
            return token.status == 0;
        },
        60s));
    EXPECT_TRUE(token.stdout.starts_with(R"({"accessToken":"acc-new","expiresAt":)")) << token.stdout;
    EXPECT_EQ(fake.seen().size(), 1u);
}

TEST(DISABLED_AccountKeyringInSession, RefusedRenewalKeepsTheOldToken) {
    seed("old-ref");
    FakeAccountService fake;
    fake.on([](const Seen&, int) { return Reply{401, "{}"}; });
    Desktop desktop(fake.base());
    ASSERT_TRUE(wait_until([&] { return !fake.seen().empty(); }, 90s));
    EXPECT_EQ(fake.seen()[0].body, R"({"refresh_token":"old-ref"})");
    EXPECT_EQ(stored(), "old-ref");
    auto token = desktop.vesmark_token();
    EXPECT_EQ(token.status, 1u);
    EXPECT_EQ(token.stdout, "");
}

}  // namespace
