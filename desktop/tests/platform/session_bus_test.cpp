// The session-bus layer: which address it connects to (never one that starts
// a program), its time limits, and calls, replies and served objects on a
// private bus run by dbus-run-session.
#include "platform/desktop/session_bus.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>

#include "support/fake_bus_service.h"
#include "support/programs.h"
#include "support/temp_dir.h"
#include "support/test_child.h"

namespace {

namespace bus = platform::bus;
using desktop_test::TempDir;

// Tests platform::bus at three levels. session_bus_address and escape_address_value are pure
// functions, checked through an injected environment lookup. connect_to is checked against a
// listening socket that never answers and against a missing socket. CallsServedObjects and Signals
// first run as a parent that writes a private bus configuration and reruns the test as a child;
// the child then exercises value round trips, error texts, name queries, name requests and signal
// delivery. in turns a duration into the absolute bus::Deadline that every connect and call here
// takes.
bus::Deadline in(std::chrono::milliseconds ms) { return bus::Clock::now() + ms; }

// A listening unix socket at `path` that never answers.
int silent_socket(const std::string& path) {
    // The socket listens but never accepts or writes. A client's connect completes into the
    // backlog of 4, and then no byte ever comes back.
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // snprintf always NUL-terminates within sun_path.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // On a failed bind or listen the descriptor is closed and -1 is returned, which callers check
    // with ASSERT_GE.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SessionBus, Address) {
    TempDir dir;
    // The space in "run dir" is what makes addr-5 and addr-6 expect %20 in the escaped path.
    std::filesystem::create_directories(dir.path / "run dir");
    std::filesystem::create_directories(dir.path / "no bus");
    std::filesystem::create_directories(dir.path / "file bus");
    // An empty regular file named bus is not a socket, so addr-8 expects no bus.
    desktop_test::write_file(dir.path / "file bus" / "bus", "");
    // The socket file must exist for every row, so fd is closed only after the loop.
    int fd = silent_socket((dir.path / "run dir" / "bus").string());
    ASSERT_GE(fd, 0);

    struct Row {
        const char* name;
        std::map<std::string, std::string> env;
        std::optional<std::string> want;  // none: `error`
        std::string error;
    };
    const std::string run = (dir.path / "run dir").string();
    // "none" is expected when no address can be found at all, and "refused" when the variable has
    // entries but every one of them starts a program.
    const std::string none = "no session bus is running";
    const std::string refused = "the session bus address isn't one Pyrvane connects to";
    // In addr-3 the unixexec and autolaunch entries are dropped and the remaining entries keep
    // their order, joined by ';'. In addr-2 the variable is used even though the runtime folder
    // has a socket.
    const Row rows[] = {
        {"addr-1 the variable",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/run/user/7/bus"}},
         "unix:path=/run/user/7/bus",
         ""},
        {"addr-2 the variable wins over the runtime folder",
         {{"DBUS_SESSION_BUS_ADDRESS", "unix:abstract=/tmp/x,guid=1"}, {"XDG_RUNTIME_DIR", run}},
         "unix:abstract=/tmp/x,guid=1",
         ""},
        {"addr-3 entries that start programs are dropped",
         {{"DBUS_SESSION_BUS_ADDRESS",
           "unixexec:path=/bin/sh;autolaunch:;unix:path=/a;tcp:host=127.0.0.1,port=9"}},
         "unix:path=/a;tcp:host=127.0.0.1,port=9",
         ""},
        {"addr-4 only such entries", {{"DBUS_SESSION_BUS_ADDRESS", "autolaunch:"}}, std::nullopt, refused},
        {"addr-5 the runtime folder's socket, escaped",
         {{"XDG_RUNTIME_DIR", run}},
         "unix:path=" + (dir.path / "run%20dir" / "bus").string(),
         ""},
        {"addr-6 an empty variable counts as unset",
         {{"DBUS_SESSION_BUS_ADDRESS", ""}, {"XDG_RUNTIME_DIR", run}},
         "unix:path=" + (dir.path / "run%20dir" / "bus").string(),
         ""},
        {"addr-7 no socket in the runtime folder",
         {{"XDG_RUNTIME_DIR", (dir.path / "no bus").string()}},
         std::nullopt,
         none},
        {"addr-8 a plain file is no bus",
         {{"XDG_RUNTIME_DIR", (dir.path / "file bus").string()}},
         std::nullopt,
         none},
        {"addr-9 a relative runtime folder", {{"XDG_RUNTIME_DIR", "run"}}, std::nullopt, none},
        {"addr-10 nothing", {}, std::nullopt, none},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // An unset name gives nullptr, the same as getenv, so addr-10 with an empty map behaves
        // like a bare environment.
        auto got = bus::session_bus_address([&](const char* name) -> const char* {
            auto it = row.env.find(name);
            return it == row.env.end() ? nullptr : it->second.c_str();
        });
        if (row.want) {
            ASSERT_TRUE(got.ok()) << got.error().full_text();
            EXPECT_EQ(*got, *row.want);
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().full_text(), row.error);
        }
    }
    ::close(fd);
}

TEST(SessionBus, AddressEscapes) {
    EXPECT_EQ(bus::escape_address_value("/run/user/1000/bus"), "/run/user/1000/bus");
    // A space becomes %20, ',' becomes %2C, ';' %3B, '=' %3D and '%' %25. Each byte above ASCII is
    // written as uppercase percent-hex, while '/' passes through unchanged, as the first line
    // shows.
    EXPECT_EQ(bus::escape_address_value("/a b,c;d=e%\xC3\xA9"), "/a%20b%2Cc%3Bd%3De%25%C3%A9");
}

// A bus that takes the connection and never speaks: connecting gives up at
// its deadline.
TEST(SessionBus, ConnectGivesUpAtItsDeadline) {
    TempDir dir;
    std::string socket = (dir.path / "bus").string();
    int fd = silent_socket(socket);
    ASSERT_GE(fd, 0);
    // The silent socket accepts the connect but never answers the handshake, so this fails once
    // the 200 ms deadline passes, with "no answer in time".
    auto got = bus::SessionBus::connect_to("unix:path=" + socket, in(std::chrono::milliseconds(200)));
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), "couldn't connect to the session bus: no answer in time");
    ::close(fd);

    // With no socket file, the connect fails at once with the system's error text, long before the
    // 5 s deadline.
    auto gone =
        bus::SessionBus::connect_to("unix:path=" + (dir.path / "none").string(), in(std::chrono::seconds(5)));
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().full_text(), "couldn't connect to the session bus: No such file or directory");
}

// Arguments of every kind go out and come back as they were.
TEST(SessionBus, CallsServedObjects) {
    // In the parent the test writes a bus configuration with org.pyrvane.Sleeper activatable,
    // reruns itself as a child on that bus and returns, so the body below runs only in the child.
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        desktop_test::add_activatable(dir.path, "org.pyrvane.Sleeper");
        desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
        return;
    }
    // release holds back Slow's reply until the failures have been collected.
    std::atomic<bool> release{false};
    desktop_test::FakeBusService service(
        "org.pyrvane.Echo", "/org/pyrvane/Echo", "org.pyrvane.Echo",
        {{"Echo", [](const bus::Incoming& in) -> pv::Result<std::vector<bus::Value>> { return in.args; }},
         {"Fail",
          [](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> { return pv::Error("broken"); }},
         {"Slow", [&](const bus::Incoming&) -> pv::Result<std::vector<bus::Value>> {
              // Slow's handler waits for release, so no reply can arrive before fail-5's 200 ms
              // deadline.
              desktop_test::wait_until([&] { return release.load(); });
              return std::vector<bus::Value>{};
          }}});
    // An empty status means the service is set up and serving on the bus.
    ASSERT_EQ(service.status(), "");

    auto session = bus::SessionBus::connect(in(std::chrono::seconds(10)));
    ASSERT_TRUE(session.ok()) << session.error().full_text();
    // Unique connection names given by the bus start with ':'.
    EXPECT_TRUE(session->unique_name().starts_with(":"));
    // One absolute deadline is shared by the calls below, so it bounds all of them together, not
    // each call alone.
    const auto deadline = in(std::chrono::seconds(10));
    auto call = [&](const std::string& member, std::vector<bus::Value> args, bus::Deadline until) {
        return session->call(
            {"org.pyrvane.Echo", "/org/pyrvane/Echo", "org.pyrvane.Echo", member, std::move(args)}, until);
    };

    struct Row {
        const char* name;
        bus::Value value;
        const char* signature;
    };
    // The rows cover each basic type, several at the edge of its range, plus empty and nested
    // containers. The signature is checked locally before the value is sent.
    const Row rows[] = {
        {"value-1 boolean", bus::Value::boolean(true), "b"},
        {"value-2 byte", bus::Value::byte(255), "y"},
        {"value-3 int16", bus::Value::int16(-32768), "n"},
        {"value-4 uint16", bus::Value::uint16(65535), "q"},
        {"value-5 int32", bus::Value::int32(-7), "i"},
        {"value-6 uint32", bus::Value::uint32(4294967295u), "u"},
        {"value-7 int64", bus::Value::int64(INT64_MIN), "x"},
        {"value-8 uint64", bus::Value::uint64(UINT64_MAX), "t"},
        {"value-9 double", bus::Value::number(-0.5), "d"},
        {"value-10 string with UTF-8", bus::Value::string("caf\xC3\xA9 \"q\""), "s"},
        {"value-11 empty string", bus::Value::string(""), "s"},
        {"value-12 object path", bus::Value::object_path("/a/b"), "o"},
        {"value-13 signature", bus::Value::signature_text("a{sv}"), "g"},
        {"value-14 strings", bus::Value::strings({"a", "", "c"}), "as"},
        {"value-15 empty array", bus::Value::array("(is)", {}), "a(is)"},
        {"value-16 dictionary of variants",
         bus::Value::dict("s", "v",
                          {{bus::Value::string("urgency"), bus::Value::variant(bus::Value::byte(2))},
                           {bus::Value::string("x"), bus::Value::variant(bus::Value::strings({"y"}))}}),
         "a{sv}"},
        {"value-17 struct", bus::Value::structure({bus::Value::int32(1), bus::Value::string("s")}), "(is)"},
        {"value-18 variant in a variant", bus::Value::variant(bus::Value::variant(bus::Value::int32(3))),
         "v"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.signature(), row.signature);
        // The trailing uint32 9 checks that a second argument comes back second, after the value
        // under test.
        auto got = call("Echo", {row.value, bus::Value::uint32(9)}, deadline);
        ASSERT_TRUE(got.ok()) << got.error().full_text();
        ASSERT_EQ(got->size(), 2u);
        EXPECT_EQ((*got)[0], row.value) << bus::to_text((*got)[0]);
        EXPECT_EQ((*got)[1], bus::Value::uint32(9));
    }
    ASSERT_FALSE(service.calls().empty());
    // The first recorded call is the first Echo above, so its sender is this connection.
    EXPECT_EQ(service.calls()[0].sender, session->unique_name());

    // A dictionary read back by key.
    auto dict = call(
        "Echo",
        {bus::Value::dict("s", "v", {{bus::Value::string("k"), bus::Value::variant(bus::Value::int32(5))}})},
        deadline);
    ASSERT_TRUE(dict.ok());
    // lookup finds a dictionary entry by key and gives nullptr for a key that is absent.
    ASSERT_NE((*dict)[0].lookup("k"), nullptr);
    EXPECT_EQ((*dict)[0].lookup("k")->integer(), 5);
    EXPECT_EQ((*dict)[0].lookup("other"), nullptr);

    struct Failure {
        const char* name;
        pv::Result<std::vector<bus::Value>> got;
        std::string text;
    };
    // The array initializer makes every call in order, before release is set, so fail-5 runs out
    // its 200 ms while Slow's handler is still waiting.
    Failure failures[] = {
        {"fail-1 the handler's error", call("Fail", {}, deadline),
         "org.pyrvane.Echo didn't answer org.pyrvane.Echo.Fail: org.freedesktop.DBus.Error.Failed: broken"},
        {"fail-2 an unknown member", call("Nothing", {}, deadline),
         "org.pyrvane.Echo didn't answer org.pyrvane.Echo.Nothing: org.freedesktop.DBus.Error.UnknownMethod"},
        {"fail-3 an unknown name",
         session->call({"org.pyrvane.Nobody", "/x", "org.pyrvane.Nobody", "M", {}}, deadline),
         "org.pyrvane.Nobody didn't answer org.pyrvane.Nobody.M: org.freedesktop.DBus.Error.ServiceUnknown"},
        {"fail-4 an array item of another type",
         call("Echo", {bus::Value::array("s", {bus::Value::int32(1)})}, deadline),
         "org.pyrvane.Echo didn't answer org.pyrvane.Echo.Echo: Invalid argument"},
        {"fail-5 no reply by the deadline", call("Slow", {}, in(std::chrono::milliseconds(200))),
         "org.pyrvane.Echo didn't answer org.pyrvane.Echo.Slow: "},
    };
    // Setting release frees Slow's handler after its caller has already given up.
    release = true;
    for (const Failure& f : failures) {
        SCOPED_TRACE(f.name);
        ASSERT_FALSE(f.got.ok());
        // Only the start of each text is compared; fail-5's expected text stops right after ": ".
        EXPECT_TRUE(f.got.error().full_text().starts_with(f.text)) << f.got.error().full_text();
    }

    // Owned, activatable, neither.
    struct Name {
        const char* name;
        bool owned, activatable;
    };
    // org.pyrvane.Sleeper is activatable only because the parent added it to the bus configuration
    // before the rerun.
    const Name names[] = {{"org.pyrvane.Echo", true, false},
                          {"org.pyrvane.Sleeper", false, true},
                          {"org.pyrvane.Nobody", false, false}};
    for (const Name& n : names) {
        SCOPED_TRACE(n.name);
        EXPECT_EQ(session->name_has_owner(n.name, deadline).value(), n.owned);
        EXPECT_EQ(session->name_activatable(n.name, deadline).value(), n.activatable);
        // A name counts as available when it is either owned or activatable.
        EXPECT_EQ(session->name_available(n.name, deadline).value(), n.owned || n.activatable);
    }

    // A name held by another connection cannot be taken.
    auto taken = session->request_name("org.pyrvane.Echo", deadline);
    ASSERT_FALSE(taken.ok());
    EXPECT_EQ(taken.error().full_text(), "couldn't take the name org.pyrvane.Echo on the session bus");
    EXPECT_TRUE(session->request_name("org.pyrvane.Mine", deadline).ok());
    EXPECT_TRUE(session->name_has_owner("org.pyrvane.Mine", deadline).value());
}

// A signal sent by one connection reaches the one that listens for it, with
// its values; other members do not.
TEST(SessionBus, Signals) {
    // The parent writes a bus configuration with no activatable names and reruns this test as a
    // child.
    if (!desktop_test::in_test_child()) {
        TempDir dir;
        desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
        return;
    }
    auto listener = bus::SessionBus::connect(in(std::chrono::seconds(10)));
    auto sender = bus::SessionBus::connect(in(std::chrono::seconds(10)));
    ASSERT_TRUE(listener.ok() && sender.ok());
    // seen is filled by the handler only while listener->process runs below.
    std::vector<bus::Incoming> seen;
    ASSERT_TRUE(listener
                    ->on_signal("", "/org/pyrvane/Mine", "org.pyrvane.Mine", "Changed",
                                [&](const bus::Incoming& signal) { seen.push_back(signal); })
                    .ok());
    // Answered after the match: the match is in place.
    ASSERT_TRUE(listener->name_has_owner("org.pyrvane.Mine", in(std::chrono::seconds(10))).ok());

    const std::vector<bus::Value> values{bus::Value::uint32(7), bus::Value::strings({"a"})};
    // "Other" goes first on the same path and interface; only "Changed" matches the listener's
    // rule, so seen must end up with exactly one entry.
    ASSERT_TRUE(sender->emit_signal("/org/pyrvane/Mine", "org.pyrvane.Mine", "Other", {}).ok());
    ASSERT_TRUE(sender->emit_signal("/org/pyrvane/Mine", "org.pyrvane.Mine", "Changed", values).ok());
    const auto deadline = in(std::chrono::seconds(20));
    // The listener is pumped in 50 ms slices until a signal arrives or 20 seconds pass.
    while (seen.empty() && bus::Clock::now() < deadline)
        ASSERT_TRUE(listener->process(in(std::chrono::milliseconds(50))).ok());
    ASSERT_EQ(seen.size(), 1u);
    // The signal's sender must be the emitting connection's unique name.
    EXPECT_EQ(seen[0].sender, sender->unique_name());
    EXPECT_EQ(seen[0].member, "Changed");
    EXPECT_EQ(seen[0].args, values);
}

}  // namespace
