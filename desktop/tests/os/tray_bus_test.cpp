// The tray on a private session bus (dbus-run-session), with a fake
// StatusNotifierWatcher and a fake notification server: the icon's
// registration and properties, its menu, the watcher coming back, the
// notifications and their clicks, and a tray that cannot start.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "app/activation.h"
#include "os/tray/tray.h"
#include "platform/desktop/session_bus.h"
#include "platform/helper_runner.h"
#include "support/fake_bus_service.h"
#include "support/temp_dir.h"
#include "support/test_child.h"
#include "support/tray_posts.h"

// posix_spawnp in OwnBus hands this environment to dbus-daemon, so the daemon sees the variables
// the re-run child has set.
extern char** environ;

namespace {

namespace bus = platform::bus;
using bus::Value;
using desktop_test::FakeBusService;
using desktop_test::TrayLog;
using Reply = pv::Result<std::vector<Value>>;

// The names the fakes claim on the bus. The tray talks to them by name, and the notification
// signals below are sent from kNotifyPath with the kNotifications interface.
constexpr const char* kWatcher = "org.kde.StatusNotifierWatcher";
constexpr const char* kNotifications = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";

// Computed at each call, so every bus call or wait gets its own ten seconds rather than a share of
// one overall budget.
bus::Deadline soon() { return bus::Clock::now() + std::chrono::seconds(10); }

// Runs the test again under a private bus; true in that child.
bool on_private_bus() {
    // In the re-run child the test body goes on. The parent writes a bus config into a temporary
    // directory, re-runs this same test on a private bus with it, and returns false so its own
    // copy of the body stops at once.
    if (desktop_test::in_test_child()) return true;
    desktop_test::TempDir dir;
    desktop_test::rerun_current_test({.bus_config = desktop_test::write_bus_config(dir.path)});
    return false;
}

// No display for these trays: their hotkeys are tested on an X server of
// their own.
os::TrayOptions no_display() {
    // Everything but the display stays at its default.
    os::TrayOptions options;
    options.display = ":65000";
    return options;
}

// Answers RegisterStatusNotifierItem with an empty reply, or with the error "no room" when refuses
// is set. The tests read the recorded calls through calls(), and wait for status() to be empty
// before they go on.
std::unique_ptr<FakeBusService> watcher(bool refuses = false) {
    return std::make_unique<FakeBusService>(
        kWatcher, "/StatusNotifierWatcher", kWatcher,
        std::map<std::string, bus::Handler>{
            {"RegisterStatusNotifierItem", [refuses](const bus::Incoming&) -> Reply {
                 if (refuses) return pv::Error("no room");
                 return std::vector<Value>{};
             }}});
}

// An empty label becomes a separator (first field true). For example {"", ""} gives {true, "",
// ""}, while {"Open", "a1"} gives {false, "Open", "a1"}.
std::vector<os::TrayMenuItem> menu_of(const std::vector<app::TrayItem>& items) {
    std::vector<os::TrayMenuItem> out;
    for (const auto& [label, id] : items) out.push_back({label.empty(), label, id});
    return out;
}

// The layout is (ia{sv}av). items()[2] is the child array, each child is a variant around another
// (ia{sv}av), and its items()[1] is the property dictionary. Returns nullptr when the key is
// absent. index is a position, not a menu id.
const Value* child_property(const Value& layout, std::size_t index, const std::string& key) {
    const Value& child = layout.items()[2].items()[index].unwrapped();
    return child.items()[1].lookup(key);
}

TEST(TrayBus, IconAndMenu) {
    if (!on_private_bus()) return;
    auto log = std::make_shared<TrayLog>();
    auto fake_watcher = watcher();
    ASSERT_EQ(fake_watcher->status(), "");
    // The tray posts into log as text lines such as "icon true" or "activate inbox", which the
    // checks below match.
    auto tray = os::Tray::start(desktop_test::posts_into(log), no_display());
    ASSERT_TRUE(tray->running());
    app::TrayMenuState state;
    state.point_ask_hotkey = "ctrl+alt+p";
    state.message_hotkey = "none";
    const std::vector<app::TrayItem> items = app::tray_menu_items(state);
    tray->set_menu(menu_of(items));
    tray->command(os::tray_commands::ShowIcon{});
    ASSERT_TRUE(log->wait_for("icon true"));
    ASSERT_EQ(fake_watcher->calls().size(), 1u);
    // The item registers under its own bus name, so that name is the one argument the watcher
    // receives.
    EXPECT_EQ(fake_watcher->calls()[0].args, std::vector<Value>{Value::string(tray->item_name())});

    // What a shell reads of the item.
    auto busctl = [&](const std::string& property) {
        platform::HelperCommand command{"busctl",
                                        {"--user", "get-property", tray->item_name(), "/StatusNotifierItem",
                                         "org.kde.StatusNotifierItem", property},
                                        {},
                                        {},
                                        0};
        auto out = platform::run_helper(command, std::chrono::seconds(30));
        // On failure the error text is returned instead, so a failed comparison shows why busctl
        // failed.
        return out.ok() ? out->stdout : out.error().full_text();
    };
    EXPECT_EQ(busctl("Title"), "s \"Vesmark Pyrvane\"\n");
    EXPECT_EQ(busctl("Id"), "s \"vesmark-pyrvane\"\n");
    EXPECT_EQ(busctl("ItemIsMenu"), "b false\n");
    EXPECT_EQ(busctl("Menu"), "o \"/MenuBar\"\n");
    // A single 32×32 pixmap at 4 bytes per pixel: 32 × 32 × 4 = 4096 bytes of data.
    EXPECT_TRUE(busctl("IconPixmap").starts_with("a(iiay) 1 32 32 4096 ")) << busctl("IconPixmap");

    auto session = bus::SessionBus::connect(soon());
    ASSERT_TRUE(session.ok());
    auto menu_call = [&](const std::string& member, std::vector<Value> args) {
        return session->call(
            {tray->item_name(), "/MenuBar", "com.canonical.dbusmenu", member, std::move(args)}, soon());
    };
    // Parent 0 (the root), depth -1 for every level and no property filter. The reply is
    // (revision, layout).
    auto layout = menu_call("GetLayout", {Value::int32(0), Value::int32(-1), Value::strings({})});
    ASSERT_TRUE(layout.ok()) << layout.error().full_text();
    ASSERT_EQ(layout->size(), 2u);
    const Value& root = (*layout)[1];
    ASSERT_EQ(root.signature(), "(ia{sv}av)");
    // 14 entries for this state. Their ids run from 1, so position i carries id i + 1, as checked
    // for position 13 below.
    ASSERT_EQ(root.items()[2].items().size(), 14u);
    EXPECT_EQ(*child_property(root, 0, "label")->text(), "Waiting (0)");
    EXPECT_EQ(*child_property(root, 3, "label")->text(), items[3].first);
    // The hotkey stored as "ctrl+alt+p" is shown to the user as "Ctrl+Alt+P".
    EXPECT_TRUE(items[3].first.ends_with("Ctrl+Alt+P"));
    EXPECT_EQ(*child_property(root, 5, "type")->text(), "separator");
    // A separator carries a type but no label at all.
    EXPECT_EQ(child_property(root, 5, "label"), nullptr);
    EXPECT_EQ(*child_property(root, 13, "label")->text(), "Quit Vesmark Pyrvane");
    EXPECT_EQ(root.items()[2].items()[13].unwrapped().items()[0], Value::int32(14));

    auto click = [&](int id) {
        // Event takes id, event type, variant data and a uint32 timestamp.
        return menu_call("Event", {Value::int32(id), Value::string("clicked"),
                                   Value::variant(Value::string("")), Value::uint32(0)});
    };
    // A separator and an unknown id post nothing; entries post their id;
    // "quit" quits.
    EXPECT_TRUE(click(6).ok());
    // Id 6 is the separator at position 5, and 99 matches no entry. Neither adds a line, so the
    // log holds only the entries for ids 1 and 14.
    EXPECT_TRUE(click(99).ok());
    EXPECT_TRUE(click(1).ok());
    EXPECT_TRUE(click(14).ok());
    ASSERT_TRUE(log->wait_for("quit"));
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"icon true", "activate inbox", "quit"}));

    // A left click on the icon shows the pill.
    auto activated = session->call({tray->item_name(),
                                    "/StatusNotifierItem",
                                    "org.kde.StatusNotifierItem",
                                    "Activate",
                                    {Value::int32(0), Value::int32(0)}},
                                   soon());
    // Any position works; the tray posts "activate show" for Activate.
    EXPECT_TRUE(activated.ok());
    EXPECT_TRUE(log->wait_for("activate show"));

    // A new menu: hosts hear LayoutUpdated with a newer revision, and the
    // new labels show "_" as itself.
    std::optional<std::uint64_t> updated;
    // An empty sender matches the signal from any connection, including the tray's own.
    ASSERT_TRUE(session
                    ->on_signal("", "/MenuBar", "com.canonical.dbusmenu", "LayoutUpdated",
                                [&](const bus::Incoming& in) { updated = in.args[0].natural(); })
                    .ok());
    // A round trip through the bus. Once it returns, the match rule from on_signal is installed,
    // so the LayoutUpdated that set_menu causes cannot slip past before the match exists.
    ASSERT_TRUE(session->name_has_owner(kWatcher, soon()).ok());  // the match is in place
    // Revision of the first GetLayout, the first value of its reply.
    const std::uint64_t old_revision = *(*layout)[0].natural();
    tray->set_menu({{false, "snake_case\nname", "a1"}, {true, "", ""}});
    // Pumps this connection in 50 ms slices until the handler has set updated, or the ten seconds
    // run out.
    for (auto until = soon(); !updated && bus::Clock::now() < until;)
        ASSERT_TRUE(session->process(bus::Clock::now() + std::chrono::milliseconds(50)).ok());
    ASSERT_TRUE(updated.has_value());
    EXPECT_GT(*updated, old_revision);
    auto label = menu_call("GetProperty", {Value::int32(1), Value::string("label")});
    ASSERT_TRUE(label.ok());
    // In dbusmenu, "_" marks a mnemonic, so a literal one is doubled. The newline becomes a space:
    // "snake_case\nname" → "snake__case name".
    EXPECT_EQ(*(*label)[0].unwrapped().text(), "snake__case name");
    // The same menu again changes nothing.
    tray->set_menu({{false, "snake_case\nname", "a1"}, {true, "", ""}});
    auto again = menu_call("GetLayout", {Value::int32(0), Value::int32(-1), Value::strings({})});
    ASSERT_TRUE(again.ok());
    // The revision stays at the one LayoutUpdated announced, so no new layout was published for an
    // identical menu.
    EXPECT_EQ((*again)[0].natural(), updated);

    // The shell restarts: the new watcher gets the item; the icon was there,
    // so nothing is posted.
    fake_watcher.reset();
    auto new_watcher = watcher();
    ASSERT_EQ(new_watcher->status(), "");
    ASSERT_TRUE(desktop_test::wait_until([&] { return !new_watcher->calls().empty(); }));
    EXPECT_EQ(new_watcher->calls()[0].args, std::vector<Value>{Value::string(tray->item_name())});
    // Still one line: registering again with the new watcher posts nothing.
    EXPECT_EQ(log->count("icon true"), 1u);
}

TEST(TrayBus, WatcherThatArrivesLater) {
    if (!on_private_bus()) return;
    auto log = std::make_shared<TrayLog>();
    auto tray = os::Tray::start(desktop_test::posts_into(log), no_display());
    ASSERT_TRUE(tray->running());
    // No watcher at all, then one that answers with an error.
    tray->command(os::tray_commands::ShowIcon{});
    // With no watcher on the bus, ShowIcon reports "icon false".
    ASSERT_TRUE(log->wait_for("icon false"));
    auto refusing = watcher(true);
    ASSERT_EQ(refusing->status(), "");
    // The second "icon false" comes from the refusing watcher's "no room" error.
    ASSERT_TRUE(log->wait_for("icon false", 2));
    // The panel that starts after Pyrvane gets the icon, and the App hears it.
    refusing.reset();
    auto good = watcher();
    ASSERT_EQ(good->status(), "");
    // Registration with a watcher that accepts posts "icon true" without a further ShowIcon.
    ASSERT_TRUE(log->wait_for("icon true"));
    EXPECT_EQ(log->lines(), (std::vector<std::string>{"icon false", "icon false", "icon true"}));
}

// A notification server that answers with the next id, or the one to
// replace, and reads bodies as markup.
std::unique_ptr<FakeBusService> notification_server() {
    // Shared by every copy of the Notify handler. Ids start at 7, so the first new notification
    // gets 7.
    auto next = std::make_shared<std::uint32_t>(7);
    return std::make_unique<FakeBusService>(
        kNotifications, kNotifyPath, kNotifications,
        std::map<std::string, bus::Handler>{
            {"GetCapabilities",
             [](const bus::Incoming&) -> Reply {
                 return std::vector<Value>{Value::strings({"actions", "body", "body-markup"})};
             }},
            {"Notify", [next](const bus::Incoming& in) -> Reply {
                 // Argument 1 of Notify is replaces_id. A non-zero one is echoed back, and zero
                 // takes the next id: first call 0 → 7, later calls passing 7 → 7.
                 std::uint32_t replaces = static_cast<std::uint32_t>(in.args.at(1).natural().value_or(0));
                 return std::vector<Value>{Value::uint32(replaces != 0 ? replaces : (*next)++)};
             }}});
}

TEST(TrayBus, Notifications) {
    if (!on_private_bus()) return;
    auto log = std::make_shared<TrayLog>();
    auto tray = os::Tray::start(desktop_test::posts_into(log), no_display());
    ASSERT_TRUE(tray->running());

    // No server: the user is told.
    tray->command(os::tray_commands::Notify{"a0", "t", "b"});
    // a0 went out before any notification server existed, so the user gets a notice instead.
    ASSERT_TRUE(log->wait_for("notice Notification: Linux didn't show it"));

    auto server = notification_server();
    ASSERT_EQ(server->status(), "");
    auto notified = [&](std::size_t n) {
        return desktop_test::wait_until([&] {
            std::size_t count = 0;
            // The server also records GetCapabilities, so only Notify calls are counted.
            for (const auto& call : server->calls()) count += call.member == "Notify";
            return count >= n;
        });
    };
    auto notify_calls = [&] {
        std::vector<bus::Incoming> out;
        for (const auto& call : server->calls())
            if (call.member == "Notify") out.push_back(call);
        return out;
    };
    auto signals = bus::SessionBus::connect(soon());
    ASSERT_TRUE(signals.ok());
    auto emit = [&](const std::string& member, std::vector<Value> args) {
        // A separate connection sends what a real notification server would, from the same path
        // and interface.
        ASSERT_TRUE(signals->emit_signal(kNotifyPath, kNotifications, member, args).ok());
    };

    tray->command(os::tray_commands::Notify{"a1", "Title", ""});
    ASSERT_TRUE(notified(1));
    const std::string seventy(70, 'x');
    tray->command(os::tray_commands::Notify{"a2", seventy, "<b>Tom & Jerry</b>"});
    ASSERT_TRUE(notified(2));
    auto calls = notify_calls();
    const std::vector<Value>& first = calls[0].args;
    // Notify has eight arguments: app name, replaces_id, icon, summary, body, actions, hints and
    // timeout.
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], Value::string("Vesmark Pyrvane"));
    EXPECT_EQ(first[1], Value::uint32(0));
    EXPECT_EQ(first[3], Value::string("Title"));
    // An empty body is sent as a single space.
    EXPECT_EQ(first[4], Value::string(" "));  // an empty body
    EXPECT_EQ(first[5], Value::strings({"default", "Open"}));
    ASSERT_NE(first[6].lookup("desktop-entry"), nullptr);
    EXPECT_EQ(*first[6].lookup("desktop-entry"), Value::string("vesmark-pyrvane"));
    const std::vector<Value>& second = calls[1].args;
    // The second notification replaces id 7 instead of adding another.
    EXPECT_EQ(second[1], Value::uint32(7));  // one notification at a time
    // The 70-character title is cut to 63 characters.
    EXPECT_EQ(second[3], Value::string(std::string(63, 'x')));
    // The server advertises body-markup, so <, > and & in the body are sent as entities.
    EXPECT_EQ(second[4], Value::string("&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"));

    // Another notification's click is not ours; ours takes the second action.
    emit("ActionInvoked", {Value::uint32(99), Value::string("default")});
    // Id 99 is ignored. Id 7 with "default" opens the latest content sent under that id, a2.
    emit("ActionInvoked", {Value::uint32(7), Value::string("default")});
    ASSERT_TRUE(log->wait_for("activate a2"));
    // A click after the time-out shows the pill.
    tray->command(os::tray_commands::Notify{"a3", "t", "b"});
    ASSERT_TRUE(notified(3));
    // Reason 1 (expired, by the notification spec): a later click on id 7 shows the pill instead
    // of opening a3.
    emit("NotificationClosed", {Value::uint32(7), Value::uint32(1)});
    emit("ActionInvoked", {Value::uint32(7), Value::string("default")});
    ASSERT_TRUE(log->wait_for("activate show"));
    // Closed for another reason (3: by a call) keeps the action.
    tray->command(os::tray_commands::Notify{"a4", "t", "b"});
    ASSERT_TRUE(notified(4));
    emit("NotificationClosed", {Value::uint32(7), Value::uint32(3)});
    emit("ActionInvoked", {Value::uint32(7), Value::string("default")});
    ASSERT_TRUE(log->wait_for("activate a4"));
    // Content that was replaced (a1) or whose notification expired (a3) is never opened.
    EXPECT_EQ(log->count("activate a3"), 0u);
    EXPECT_EQ(log->count("activate a1"), 0u);
}

TEST(TrayBus, NeitherBusNorDisplay) {
    // The re-run child has DBUS_SESSION_BUS_ADDRESS unset and XDG_RUNTIME_DIR set to an empty
    // temporary directory.
    if (!desktop_test::in_test_child()) {
        desktop_test::TempDir dir;
        desktop_test::rerun_current_test(
            {.env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", dir.path.string()}}});
        return;
    }
    auto log = std::make_shared<TrayLog>();
    auto tray = os::Tray::start(desktop_test::posts_into(log), no_display());
    // With no bus the tray does not run, yet commands are still accepted.
    EXPECT_FALSE(tray->running());
    tray->set_menu({{false, "a", "b"}});
    tray->command(os::tray_commands::ShowIcon{});
    tray->command(os::tray_commands::SetHotkeys{"ctrl+alt+space", "ctrl+alt+p"});
    const std::string no_tray = std::string("notice ") + os::kNoTrayText;
    // The three calls post exactly two lines, and both carry the no-tray text.
    EXPECT_EQ(log->lines(), (std::vector<std::string>{no_tray, no_tray}));
}

// A bus daemon of the test's own at a fixed socket, so that it can be
// stopped and started again at the same address.
class OwnBus {
public:
    explicit OwnBus(const std::filesystem::path& config) {
        const std::string option = "--config-file=" + config.string();
        const char* argv[] = {"dbus-daemon", option.c_str(), "--nofork", "--nopidfile", nullptr};
        // --nofork keeps pid_ as the daemon itself, so SIGTERM reaches it. On spawn failure pid_
        // stays 0, so up() is false and the destructor does nothing.
        if (posix_spawnp(&pid_, "dbus-daemon", nullptr, nullptr, const_cast<char**>(argv), environ) != 0)
            pid_ = 0;
    }
    ~OwnBus() {
        // Waits for the daemon to exit, so its socket is no longer served once the object is gone.
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const {
        // Connects through DBUS_SESSION_BUS_ADDRESS, so the test must set it before calling this.
        return pid_ > 0 && desktop_test::wait_until([] {
                   return bus::SessionBus::connect(bus::Clock::now() + std::chrono::seconds(1)).ok();
               });
    }

private:
    pid_t pid_ = 0;
};

TEST(TrayBus, BusThatGoesAway) {
    // The child starts with DBUS_SESSION_BUS_ADDRESS unset and XDG_RUNTIME_DIR set to an empty
    // temporary directory; the body then sets its own bus address.
    if (!desktop_test::in_test_child()) {
        desktop_test::TempDir dir;
        desktop_test::rerun_current_test(
            {.env = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt}, {"XDG_RUNTIME_DIR", dir.path.string()}}});
        return;
    }
    desktop_test::TempDir dir;
    const auto socket = dir.path / "bus";
    const auto config = dir.path / "bus.conf";
    // One session bus at a fixed socket path, with a policy that lets any connection own any name
    // and send anywhere.
    desktop_test::write_file(
        config,
        "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
        " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
        "<busconfig><type>session</type><listen>unix:path=" +
            socket.string() +
            "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
            "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n");
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + socket.string()).c_str(), 1);

    auto log = std::make_shared<TrayLog>();
    auto first_bus = std::make_unique<OwnBus>(config);
    ASSERT_TRUE(first_bus->up());
    auto first_watcher = watcher();
    ASSERT_EQ(first_watcher->status(), "");
    auto tray = os::Tray::start(desktop_test::posts_into(log), no_display());
    ASSERT_TRUE(tray->running());
    tray->command(os::tray_commands::ShowIcon{});
    ASSERT_TRUE(log->wait_for("icon true"));

    // The bus goes: the tray keeps running, and a notification says it
    // wasn't shown.
    first_watcher.reset();
    first_bus.reset();
    // Binding a Unix socket fails while the file exists, so the file is removed before a second
    // daemon listens at the same address.
    std::filesystem::remove(socket);
    tray->command(os::tray_commands::Notify{"a1", "t", "b"});
    // The tray stays up after its bus is gone and reports the notification as not shown.
    ASSERT_TRUE(log->wait_for("notice Notification: Linux didn't show it"));

    // A bus again: the next command connects, the icon goes to the new
    // watcher and the notification is shown.
    auto second_bus = std::make_unique<OwnBus>(config);
    ASSERT_TRUE(second_bus->up());
    auto second_watcher = watcher();
    ASSERT_EQ(second_watcher->status(), "");
    auto server = notification_server();
    ASSERT_EQ(server->status(), "");
    // No reconnect happens until this command arrives.
    tray->command(os::tray_commands::Notify{"a2", "t", "b"});
    // The fake records every method, not only Notify, so two calls are awaited.
    ASSERT_TRUE(desktop_test::wait_until([&] { return server->calls().size() >= 2; }));
    EXPECT_EQ(second_watcher->calls().size(), 1u);
    // One "icon true" in all and no "icon false": registering with the second watcher posts
    // nothing.
    EXPECT_EQ(log->count("icon true"), 1u);
    EXPECT_EQ(log->count("icon false"), 0u);
    // Locals are destroyed in reverse order, so the tray would otherwise outlive second_bus;
    // resetting it here shuts it down while its bus is still up.
    tray.reset();  // before its bus
}

}  // namespace
