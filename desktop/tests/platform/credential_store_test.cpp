// The keyring store against a real keyring: gnome-keyring-daemon on a private
// session bus (dbus-run-session with a bus configuration of our own, so that
// nothing is started by activation), in a temporary home. The cases that need
// the bus run in a child of this test program, inside that session: they are
// the DISABLED_ suites below, which a normal run leaves out and the parent
// tests run with --gtest_also_run_disabled_tests.
#include "platform/desktop/credential_store.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>

#include "app/workers/backends.h"
#include "app/workers/own_key_text.h"
#include "platform/helper_runner.h"
#include "support/keyring_session.h"
#include "support/programs.h"

namespace {

using desktop_test::have;
using desktop_test::kKeyringUp;
using desktop_test::read_file;
using desktop_test::run_suite;
using desktop_test::Session;
using desktop_test::TempDir;
using desktop_test::write_file;
using platform::CredentialSlot;
namespace fs = std::filesystem;

// Runs the credential store against a real gnome-keyring. Each parent test builds a Session and
// reruns one DISABLED_ suite of this program in a child through run_suite, using either
// dbus-run-session with the session's bus configuration or a plain env with no bus.
// SessionBusKnown needs no bus: it drives session_bus_known through an injected environment
// lookup. The child suites write, read and delete the OwnKey and RefreshToken slots. They check
// trimming, replacement, that the two slots are kept apart, that a repeated delete succeeds and
// that invalid UTF-8 is reported. They also check that an own key written through the worker
// backends appears in no profile file, and the exact failure texts when there is no keyring or no
// bus.
TEST(CredentialStore, AgainstARealKeyring) {
    if (!have("dbus-run-session") || !have("gnome-keyring-daemon"))
        GTEST_SKIP() << "no dbus or gnome-keyring";
    // The Session supplies both the bus configuration file given to dbus-run-session and the
    // environment the child runs with.
    Session s;
    // The trailing 3 matches the three tests in DISABLED_KeyringInSession; the missing-keyring
    // case below passes an empty text where this one passes kKeyringUp.
    run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"}, kKeyringUp,
              "DISABLED_KeyringInSession", s.env(), 3);
}

TEST(CredentialStore, APrivateBusWithoutAKeyringFails) {
    if (!have("dbus-run-session")) GTEST_SKIP() << "no dbus";
    Session s;
    // This is the same private bus as above but with no kKeyringUp text, and its child expects
    // every store call to fail with keyring error 2.
    run_suite({"dbus-run-session", "--config-file=" + s.config().string(), "--"}, "",
              "DISABLED_KeyringMissing", s.env(), 1);
}

TEST(CredentialStore, NoBusAtAllFailsWithoutStartingOne) {
    Session s;
    auto env = s.env();
    env.push_back({"DISPLAY", ":97"});  // GLib would try to start a bus for a display
    // /usr/bin/env only runs the child with the given variables, so no dbus-run-session provides a
    // bus; the child then expects error 0 and "no session bus is known".
    run_suite({"/usr/bin/env", "--"}, "", "DISABLED_KeyringNoBus", env, 1);
}

TEST(CredentialStore, SessionBusKnown) {
    TempDir dir;
    fs::create_directories(dir.path / "with");
    fs::create_directories(dir.path / "file");
    write_file(dir.path / "file" / "bus", "not a socket");
    // The socket is bound but never listened on; binding alone creates the socket file at
    // with/bus, which is all the "runtime folder with the bus socket" case needs.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most sun_path size minus one bytes are copied, so the path stays
    // NUL-terminated.
    std::strncpy(addr.sun_path, (dir.path / "with" / "bus").c_str(), sizeof addr.sun_path - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    struct Case {
        const char* name;
        std::map<std::string, std::string> env;
        bool known;
    };
    // An empty DBUS_SESSION_BUS_ADDRESS counts as no address, and a relative XDG_RUNTIME_DIR such
    // as "run" is rejected rather than resolved against the working directory.
    const Case cases[] = {
        {"address", {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nowhere"}}, true},
        {"empty address, no runtime folder", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, false},
        {"nothing", {}, false},
        {"runtime folder with the bus socket", {{"XDG_RUNTIME_DIR", (dir.path / "with").string()}}, true},
        {"runtime folder whose bus is a file", {{"XDG_RUNTIME_DIR", (dir.path / "file").string()}}, false},
        {"relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, false},
    };
    for (const auto& c : cases) {
        // The lambda stands in for getenv: an unset variable gives nullptr, which differs from a
        // set but empty one.
        auto env = [&](const char* var) -> const char* {
            auto it = c.env.find(var);
            return it == c.env.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(platform::session_bus_known(env), c.known) << c.name;
    }
    ::close(fd);
}

// [SECTION] inside the session

void clear_both() {
    // ASSERT_* in a void helper returns only from clear_both on failure, not from the calling
    // test, which goes on with its next line.
    ASSERT_TRUE(platform::credential_delete(CredentialSlot::OwnKey).ok());
    ASSERT_TRUE(platform::credential_delete(CredentialSlot::RefreshToken).ok());
}

void write_text(CredentialSlot slot, std::string_view text) {
    auto written = platform::credential_write(slot, text);
    ASSERT_TRUE(written.ok()) << written.error().full_text();
}

std::optional<std::string> read_text(CredentialSlot slot) {
    auto read = platform::credential_read(slot);
    EXPECT_TRUE(read.ok()) << read.error().full_text();
    // A failed read records a test failure and gives nullopt, so callers compare only against the
    // optional.
    return read.ok() ? *read : std::nullopt;
}

TEST(DISABLED_KeyringInSession, EdgeCases) {
    // The suite's tests run in one child against one keyring, so a slot may still hold a value
    // left by another test.
    clear_both();
    EXPECT_EQ(read_text(CredentialSlot::OwnKey), std::nullopt);

    struct Step {
        const char* name;
        std::string written;
        std::optional<std::string> read;
    };
    // The steps run in order on one slot, each write replacing the last. A text of only white
    // space reads back as nothing, and "\t padded \n" trims to "padded".
    const Step steps[] = {
        {"only spaces read as nothing", "   \n", std::nullopt},
        {"a first secret", "first", "first"},
        {"writing replaces", "second", "second"},
        {"white space is trimmed", "\t padded \n", "padded"},
        {"any text", "s\xC3\xA9kr\xC3\xA9t \xE2\x80\x94 42", "s\xC3\xA9kr\xC3\xA9t \xE2\x80\x94 42"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        write_text(CredentialSlot::OwnKey, step.written);
        EXPECT_EQ(read_text(CredentialSlot::OwnKey), step.read);
    }

    // The two slots are apart.
    write_text(CredentialSlot::RefreshToken, "token-1");
    EXPECT_EQ(read_text(CredentialSlot::RefreshToken), "token-1");
    // OwnKey still holds the value written by the last step, so the write to RefreshToken left it
    // alone.
    EXPECT_EQ(read_text(CredentialSlot::OwnKey), "s\xC3\xA9kr\xC3\xA9t \xE2\x80\x94 42");

    // Deleting twice succeeds both times.
    EXPECT_TRUE(platform::credential_delete(CredentialSlot::RefreshToken).ok());
    // The second delete finds nothing to remove and must still report success.
    EXPECT_TRUE(platform::credential_delete(CredentialSlot::RefreshToken).ok());
    EXPECT_EQ(read_text(CredentialSlot::RefreshToken), std::nullopt);
    EXPECT_EQ(read_text(CredentialSlot::OwnKey), "s\xC3\xA9kr\xC3\xA9t \xE2\x80\x94 42");
    // The test ends with both slots empty for the tests that follow it in the same keyring.
    clear_both();
}

TEST(DISABLED_KeyringInSession, AnItemThatIsNotUtf8) {
    write_text(CredentialSlot::RefreshToken, "tok\xFF\xFEn");
    auto read = platform::credential_read(CredentialSlot::RefreshToken);
    ASSERT_FALSE(read.ok());
    // "tok" takes indexes 0 to 2, so the first byte that is not valid UTF-8 sits at index 3, which
    // the expected text names.
    EXPECT_EQ(read.error().full_text(), "invalid utf-8 sequence of 1 bytes from index 3");
    clear_both();
}

TEST(DISABLED_KeyringInSession, TheOwnKeyRoundTripLeavesNoFile) {
    // This path goes through the worker backends, storing the key as JSON under kOwnKeyEntry
    // rather than through a slot directly.
    auto backends = worker::desktop_backends();
    const model::OwnKey key{model::Provider::Anthropic, "sk-own-9f3e-Secret-Key", "claude-model"};
    auto written = backends->credential_write(worker::kOwnKeyEntry, worker::own_key_to_json(key));
    ASSERT_TRUE(written.ok()) << written.error().full_text();
    auto stored = backends->credential_read(worker::kOwnKeyEntry);
    ASSERT_TRUE(stored.ok()) << stored.error().full_text();
    ASSERT_TRUE(stored->has_value());
    EXPECT_EQ(worker::own_key_from_stored_json(**stored), key);

    // The parent's environment must set PV_TEST_PROFILE; every regular file under that folder is
    // searched for the raw key text.
    const char* profile = std::getenv("PV_TEST_PROFILE");
    ASSERT_NE(profile, nullptr);
    for (const auto& entry : fs::recursive_directory_iterator(profile)) {
        if (entry.is_regular_file()) {
            EXPECT_EQ(read_file(entry.path()).find(key.key), std::string::npos) << entry.path();
        }
    }
    // Reading after the delete is not an error: it succeeds with an empty optional.
    ASSERT_TRUE(backends->credential_delete(worker::kOwnKeyEntry).ok());
    auto gone = backends->credential_read(worker::kOwnKeyEntry);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone->has_value());
}

// The three failure texts, with the keyring's error code and its message.
void expect_failures(const std::string& code, const std::string& cause_part) {
    // All three operations target the same slot against the same missing service, so their texts
    // differ only in the verb.
    auto read = platform::credential_read(CredentialSlot::OwnKey);
    auto write = platform::credential_write(CredentialSlot::OwnKey, "x");
    auto remove = platform::credential_delete(CredentialSlot::OwnKey);
    ASSERT_FALSE(read.ok());
    ASSERT_FALSE(write.ok());
    ASSERT_FALSE(remove.ok());
    EXPECT_EQ(read.error().message, "the keyring couldn't read it (error " + code + ")");
    EXPECT_EQ(write.error().message, "the keyring couldn't save it (error " + code + ")");
    EXPECT_EQ(remove.error().message, "the keyring couldn't remove it (error " + code + ")");
    // Each error carries exactly one cause, and that cause must contain cause_part.
    for (const auto* e : {&read.error(), &write.error(), &remove.error()}) {
        ASSERT_EQ(e->causes.size(), 1u);
        EXPECT_NE(e->causes[0].find(cause_part), std::string::npos) << e->causes[0];
    }
}

TEST(DISABLED_KeyringMissing, FailureTexts) {
    // No one owns org.freedesktop.secrets and nothing is activatable.
    expect_failures("2", "org.freedesktop.secrets");
}

TEST(DISABLED_KeyringNoBus, FailureTexts) { expect_failures("0", "no session bus is known"); }

}  // namespace
