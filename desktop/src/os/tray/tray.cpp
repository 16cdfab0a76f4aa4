/*
 * Runs the tray on one dedicated thread that owns a session-bus connection and an X connection.
 * Tray::start builds State, spawns run and blocks on a promise until the thread reports whether
 * either connection opened. Other threads reach the tray only through the mutex-guarded command
 * queue and the shared_mutex-guarded menu, each followed by an eventfd write that wakes the
 * thread's poll. Each poll round services the bus, X hotkey events and a returning watcher, drains
 * the queue, then emits LayoutUpdated if set_menu changed the menu. Bus handlers read the menu
 * only through menu_copy snapshots.
 */
#include "os/tray/tray.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <thread>

#include "os/global_hotkeys.h"
#include "os/tray/icon.h"
#include "os/tray/texts.h"
#include "platform/desktop/session_bus.h"

namespace os {
namespace {

namespace bus = platform::bus;
using bus::Value;
using Reply = pv::Result<std::vector<Value>>;

constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kMenuPath = "/MenuBar";
constexpr const char* kMenuInterface = "com.canonical.dbusmenu";
constexpr const char* kProperties = "org.freedesktop.DBus.Properties";
constexpr const char* kNotifyName = "org.freedesktop.Notifications";
constexpr const char* kNotifyPath = "/org/freedesktop/Notifications";
constexpr const char* kAppName = "Vesmark Pyrvane";
constexpr const char* kAppId = "vesmark-pyrvane";

// Numbers each Tray started in this process, so two trays in one process get distinct item names;
// the pid separates processes.
std::atomic<int> g_items{0};

// IconPixmap value: an array holding one (width, height, bytes) struct, or an empty array when the
// icon is empty, so hosts then see no pixmap at all.
Value pixmaps(const std::vector<std::uint8_t>& argb) {
    std::vector<Value> list;
    if (!argb.empty()) {
        std::vector<Value> bytes;
        bytes.reserve(argb.size());
        for (std::uint8_t b : argb) bytes.push_back(Value::byte(b));
        list.push_back(Value::structure(
            {Value::int32(kTrayIconSide), Value::int32(kTrayIconSide), Value::array("y", std::move(bytes))}));
    }
    return Value::array("(iiay)", std::move(list));
}

// The properties of one menu entry (id 0 is the root).
std::vector<std::pair<std::string, Value>> entry_properties(const TrayMenuItem& item) {
    // Separators carry no label and no enabled flag.
    if (item.separator) return {{"type", Value::string("separator")}, {"visible", Value::boolean(true)}};
    return {{"label", Value::string(menu_label(item.label))},
            {"enabled", Value::boolean(true)},
            {"visible", Value::boolean(true)}};
}

// An empty wanted list keeps every property; otherwise only the listed names are kept, in props
// order, each wrapped in a variant for the a{sv} dict.
Value property_dict(const std::vector<std::pair<std::string, Value>>& props,
                    const std::vector<std::string>& wanted = {}) {
    std::vector<std::pair<Value, Value>> entries;
    for (const auto& [name, value] : props) {
        if (!wanted.empty() && std::find(wanted.begin(), wanted.end(), name) == wanted.end()) continue;
        entries.emplace_back(Value::string(name), Value::variant(value));
    }
    return Value::dict("s", "v", std::move(entries));
}

// Items that are not text are dropped without error.
std::vector<std::string> texts_of(const Value& array) {
    std::vector<std::string> out;
    for (const Value& v : array.items())
        if (v.text()) out.push_back(*v.text());
    return out;
}

Reply no_such(const std::string& what) { return pv::Error("no such " + what); }

}  // namespace

// Everything the tray owns. Fields guarded by mu or menu_mu are shared with caller threads; the
// section below them is touched only by the tray thread.
struct Tray::State {
    TrayPosts posts;
    TrayOptions options;
    std::string item_name;
    int wake = -1;  // eventfd: commands wait or the menu changed
    bool failed = false;
    std::thread thread;

    std::mutex mu;
    std::deque<TrayCommand> queue;  // guarded by mu
    bool stop = false;              // guarded by mu

    std::shared_mutex menu_mu;
    std::vector<TrayMenuItem> menu;  // guarded by menu_mu
    std::uint32_t revision = 1;      // guarded by menu_mu
    // Set by set_menu and cleared by menu_updated with exchange, so several changes between two
    // polls produce one LayoutUpdated.
    std::atomic<bool> menu_changed{false};

    // The tray thread's own.
    std::optional<bus::SessionBus> bus;
    std::unique_ptr<platform::XcbConnection> x;
    std::unique_ptr<GlobalHotkeys> hotkeys;
    std::vector<std::uint8_t> icon;
    bool show_requested = false;  // an icon was asked for
    bool icon_present = false;    // the watcher took the icon at the last add made for a command
    bool watcher_replaced = false;
    bool connected_before = false;  // a bus connection was made before this one
    std::optional<bool> markup;     // the notification server reads bodies as markup
    // The word a click on the current notification sends; kept until it is used, expires or is
    // dismissed.
    std::optional<std::string> pending_action;
    // Zero means none shown yet; it is sent as Notify's replaces_id, so each notification replaces
    // the previous one.
    std::uint32_t notification_id = 0;

    // Adds 1 to the eventfd counter, making it readable to the poll in run; one read there clears
    // any number of wakes.
    void wake_up() const {
        std::uint64_t one = 1;
        (void)!::write(wake, &one, sizeof one);
    }

    // Deadline for one outgoing call: now plus options.bus_wait, 2 s by default.
    bus::Deadline soon() const { return bus::Clock::now() + options.bus_wait; }

    // Copies the list and revision together under a shared lock, so a handler works on one
    // consistent snapshot while set_menu may replace the menu.
    std::pair<std::vector<TrayMenuItem>, std::uint32_t> menu_copy() {
        std::shared_lock lock(menu_mu);
        return {menu, revision};
    }

    // [SECTION] The bus connection

    bool ensure_bus() {
        if (bus) return true;
        // Reuses a live connection; connecting waits at most bus_wait.
        auto connected = bus::SessionBus::connect(soon());
        if (!connected.ok()) return false;
        bus.emplace(std::move(*connected));
        // Capabilities are asked again on each new connection, since the notification server may
        // have changed.
        markup.reset();
        // All objects and signal matches are set up before the item name is claimed, so a host
        // that sees the name can already call the item. Any failure drops the whole connection and
        // returns false.
        bool ok = bus->serve(kItemPath, kItemInterface, item_methods()).ok() &&
                  bus->serve(kItemPath, kProperties, properties_methods(kItemInterface, true)).ok() &&
                  bus->serve(kMenuPath, kMenuInterface, menu_methods()).ok() &&
                  bus->serve(kMenuPath, kProperties, properties_methods(kMenuInterface, false)).ok() &&
                  bus->on_signal("", bus::kBusPath, bus::kBusName, "NameOwnerChanged",
                                 [this](const bus::Incoming& in) {
                                     // NameOwnerChanged carries (name, old owner, new owner); a
                                     // non-empty new owner for the watcher name sets the flag that
                                     // run turns into watcher_back after the current poll round.
                                     if (in.args.size() == 3 && in.args[0].text() &&
                                         *in.args[0].text() == kWatcherName && in.args[2].text() &&
                                         !in.args[2].text()->empty())
                                         watcher_replaced = true;
                                 })
                      .ok() &&
                  bus->on_signal("", kNotifyPath, kNotifyName, "ActionInvoked",
                                 [this](const bus::Incoming& in) { on_action_invoked(in); })
                      .ok() &&
                  bus->on_signal("", kNotifyPath, kNotifyName, "NotificationClosed",
                                 [this](const bus::Incoming& in) { on_closed(in); })
                      .ok() &&
                  bus->request_name(item_name, soon()).ok();
        if (!ok) {
            bus.reset();
            return false;
        }
        // A new connection after one that broke: the icon the watcher had
        // went with the old one.
        if (connected_before && show_requested) {
            // Only a change from the last reported state is posted.
            bool added = register_item();
            if (added != icon_present) {
                icon_present = added;
                posts.tray_icon(added);
            }
        }
        connected_before = true;
        return bus.has_value();
    }

    // After a failed call: a connection that broke is dropped, so that the
    // next command connects again.
    void check_bus() {
        // process, given the current time as deadline, handles what is already pending without
        // waiting; its failure is taken as a broken connection.
        if (bus && !bus->process(bus::Clock::now()).ok()) bus.reset();
    }

    // [SECTION] The item

    std::vector<std::pair<std::string, Value>> item_properties() const {
        // Only IconPixmap carries a picture; the name fields are empty and the other pixmaps empty
        // arrays. Menu points hosts at the dbusmenu object.
        Value no_pixmaps = Value::array("(iiay)", {});
        return {
            {"Category", Value::string("ApplicationStatus")},
            {"Id", Value::string(kAppId)},
            {"Title", Value::string(kAppName)},
            {"Status", Value::string("Active")},
            {"WindowId", Value::int32(0)},
            {"IconName", Value::string("")},
            {"IconThemePath", Value::string("")},
            {"IconPixmap", pixmaps(icon)},
            {"OverlayIconName", Value::string("")},
            {"OverlayIconPixmap", no_pixmaps},
            {"AttentionIconName", Value::string("")},
            {"AttentionIconPixmap", no_pixmaps},
            {"AttentionMovieName", Value::string("")},
            {"ToolTip",
             Value::structure({Value::string(""), no_pixmaps, Value::string(kAppName), Value::string("")})},
            {"ItemIsMenu", Value::boolean(false)},
            {"Menu", Value::object_path(kMenuPath)},
        };
    }

    std::vector<std::pair<std::string, Value>> menu_properties() const {
        // Version 3 of the dbusmenu protocol.
        return {{"Version", Value::uint32(3)},
                {"TextDirection", Value::string("ltr")},
                {"Status", Value::string("normal")},
                {"IconThemePath", Value::strings({})}};
    }

    std::map<std::string, bus::Handler> properties_methods(std::string interface, bool item) {
        // props is evaluated on every call, so Get and GetAll always reflect the current icon
        // bytes.
        auto props = [this, item] { return item ? item_properties() : menu_properties(); };
        return {
            {"Get",
             [props, interface](const bus::Incoming& in) -> Reply {
                 // A Get without a text property name fails, and so does a Get for another
                 // interface name (an empty one included).
                 if (in.args.size() != 2 || !in.args[1].text()) return no_such("property");
                 if (in.args[0].text() && *in.args[0].text() != interface) return no_such("interface");
                 for (auto& [name, value] : props())
                     if (name == *in.args[1].text()) return std::vector<Value>{Value::variant(value)};
                 return no_such("property");
             }},
            {"GetAll",
             [props, interface](const bus::Incoming& in) -> Reply {
                 // GetAll for another interface answers an empty dict rather than an error.
                 if (!in.args.empty() && in.args[0].text() && *in.args[0].text() != interface)
                     return std::vector<Value>{property_dict({})};
                 return std::vector<Value>{property_dict(props())};
             }},
        };
    }

    std::map<std::string, bus::Handler> item_methods() {
        // Only a primary click does anything: it posts "show". The other calls are accepted and
        // ignored.
        auto show = [this](const bus::Incoming&) -> Reply {
            posts.activate("show");
            return std::vector<Value>{};
        };
        auto nothing = [](const bus::Incoming&) -> Reply { return std::vector<Value>{}; };
        return {{"Activate", show},
                {"SecondaryActivate", nothing},
                {"ContextMenu", nothing},
                {"Scroll", nothing}};
    }

    // Whether the watcher took the icon.
    bool add_icon() { return ensure_bus() && register_item(); }

    // Precondition: bus is connected. Asks the watcher to register item_name; a failed call runs
    // check_bus, which may drop a broken connection so that the next command reconnects.
    bool register_item() {
        auto registered = bus->call({kWatcherName,
                                     kWatcherPath,
                                     kWatcherName,
                                     "RegisterStatusNotifierItem",
                                     {Value::string(item_name)}},
                                    soon());
        if (!registered.ok()) check_bus();
        return registered.ok();
    }

    void show_icon() {
        // show_requested stays true from here, so a reconnect or a returning watcher registers the
        // icon again.
        show_requested = true;
        icon_present = add_icon();
        // Posted on every ShowIcon, even when unchanged.
        posts.tray_icon(icon_present);
    }

    // The shell came back (a new owner of the watcher's name).
    void watcher_back() {
        // With the icon already present it is registered again but not reported; when absent, the
        // outcome is posted even if it failed again.
        watcher_replaced = false;
        if (!show_requested) return;
        bool added = add_icon();
        if (icon_present) return;
        icon_present = added;
        posts.tray_icon(added);
    }

    // [SECTION] The menu

    Value layout_of(int id, const std::vector<TrayMenuItem>& items, bool children) const {
        // Entries are numbered 1..n in list order, so item i has id i + 1; only the root (id 0)
        // gets children, and only when asked. A three-entry menu gives root 0 with children 1, 2
        // and 3; a depth of 0 gives the bare root.
        std::vector<Value> kids;
        if (id == 0 && children)
            for (std::size_t i = 0; i < items.size(); ++i)
                kids.push_back(Value::variant(layout_of(static_cast<int>(i + 1), items, false)));
        auto props =
            id == 0
                ? std::vector<std::pair<std::string, Value>>{{"children-display", Value::string("submenu")}}
                : entry_properties(items[id - 1]);
        return Value::structure({Value::int32(id), property_dict(props), Value::array("v", std::move(kids))});
    }

    // The menu entry chosen: "quit" quits, any other id is an activation word.
    bool clicked(int id) {
        // Works on a snapshot, so ids refer to the menu as of this call. False only for an unknown
        // id, which EventGroup reports as missing; a separator counts as found but does nothing.
        auto [items, revision] = menu_copy();
        if (id < 1 || static_cast<std::size_t>(id) > items.size()) return false;
        const TrayMenuItem& item = items[id - 1];
        if (item.separator) return true;
        if (item.id == "quit")
            posts.quit();
        else
            posts.activate(item.id);
        return true;
    }

    std::map<std::string, bus::Handler> menu_methods() {
        return {
            {"GetLayout",
             [this](const bus::Incoming& in) -> Reply {
                 auto [items, revision] = menu_copy();
                 // With fewer than two arguments the whole menu from the root is returned.
                 std::int64_t parent = in.args.size() >= 2 ? in.args[0].integer().value_or(0) : 0;
                 std::int64_t depth = in.args.size() >= 2 ? in.args[1].integer().value_or(-1) : -1;
                 // Parent 0 is the root; ids above the entry count fail.
                 if (parent < 0 || static_cast<std::size_t>(parent) > items.size())
                     return no_such("menu item");
                 return std::vector<Value>{Value::uint32(revision),
                                           layout_of(static_cast<int>(parent), items, depth != 0)};
             }},
            {"GetGroupProperties",
             [this](const bus::Incoming& in) -> Reply {
                 auto [items, revision] = menu_copy();
                 std::vector<std::int64_t> ids;
                 if (!in.args.empty())
                     for (const Value& v : in.args[0].items()) ids.push_back(v.integer().value_or(-1));
                 // An empty id list asks for all: root 0 through n.
                 if (ids.empty())
                     for (std::size_t i = 0; i <= items.size(); ++i)
                         ids.push_back(static_cast<std::int64_t>(i));
                 std::vector<std::string> wanted =
                     in.args.size() >= 2 ? texts_of(in.args[1]) : std::vector<std::string>{};
                 std::vector<Value> out;
                 for (std::int64_t id : ids) {
                     // Unknown ids are skipped, not reported.
                     if (id < 0 || static_cast<std::size_t>(id) > items.size()) continue;
                     auto props = id == 0
                                      ? std::vector<std::pair<std::string, Value>>{{"children-display",
                                                                                    Value::string("submenu")}}
                                      : entry_properties(items[id - 1]);
                     out.push_back(Value::structure(
                         {Value::int32(static_cast<std::int32_t>(id)), property_dict(props, wanted)}));
                 }
                 return std::vector<Value>{Value::array("(ia{sv})", std::move(out))};
             }},
            {"GetProperty",
             [this](const bus::Incoming& in) -> Reply {
                 auto [items, revision] = menu_copy();
                 if (in.args.size() != 2 || !in.args[1].text()) return no_such("property");
                 std::int64_t id = in.args[0].integer().value_or(-1);
                 // The root, id 0, is rejected here, unlike in GetGroupProperties.
                 if (id < 1 || static_cast<std::size_t>(id) > items.size()) return no_such("menu item");
                 for (auto& [name, value] : entry_properties(items[id - 1]))
                     if (name == *in.args[1].text()) return std::vector<Value>{Value::variant(value)};
                 return no_such("property");
             }},
            {"Event",
             [this](const bus::Incoming& in) -> Reply {
                 // Only "clicked" acts; other event kinds and unknown ids get the same empty
                 // answer.
                 if (in.args.size() >= 2 && in.args[1].text() && *in.args[1].text() == "clicked")
                     clicked(static_cast<int>(in.args[0].integer().value_or(-1)));
                 return std::vector<Value>{};
             }},
            {"EventGroup",
             [this](const bus::Incoming& in) -> Reply {
                 std::vector<Value> missing;
                 if (!in.args.empty())
                     for (const Value& event : in.args[0].items()) {
                         const auto& f = event.items();
                         if (f.size() < 2) continue;
                         int id = static_cast<int>(f[0].integer().value_or(-1));
                         bool found = true;
                         // Events that are not clicks count as found; only a clicked unknown id
                         // goes into the list returned to the host.
                         if (f[1].text() && *f[1].text() == "clicked") found = clicked(id);
                         if (!found) missing.push_back(Value::int32(id));
                     }
                 return std::vector<Value>{Value::array("i", std::move(missing))};
             }},
            {"AboutToShow",
             [](const bus::Incoming&) -> Reply { return std::vector<Value>{Value::boolean(false)}; }},
            {"AboutToShowGroup",
             [](const bus::Incoming&) -> Reply {
                 return std::vector<Value>{Value::array("i", {}), Value::array("i", {})};
             }},
        };
    }

    void menu_updated() {
        // The flag is cleared even with no bus, so a change made while disconnected is not
        // signalled later. Parent 0 in the signal covers the whole menu.
        if (!menu_changed.exchange(false) || !bus) return;
        std::uint32_t revision = menu_copy().second;
        if (!bus->emit_signal(kMenuPath, kMenuInterface, "LayoutUpdated",
                              {Value::uint32(revision), Value::int32(0)})
                 .ok())
            bus.reset();
    }

    // [SECTION] Notifications

    void notify(const tray_commands::Notify& n) {
        // Shows the icon first when absent, which also connects the bus.
        if (!icon_present) show_icon();
        auto shown =
            ensure_bus() ? send_notification(n) : pv::Result<std::uint32_t>(pv::Error("no session bus"));
        if (!shown.ok()) {
            check_bus();
            // The old notification_id stays, so a click on that notification then activates the
            // fallback "show".
            pending_action.reset();
            posts.notice(kNotShownText);
            return;
        }
        notification_id = *shown;
        pending_action = n.action;
    }

    pv::Result<std::uint32_t> send_notification(const tray_commands::Notify& n) {
        // Capabilities are asked once per connection; markup is true only when the server lists
        // "body-markup".
        if (!markup) {
            auto caps = bus->call({kNotifyName, kNotifyPath, kNotifyName, "GetCapabilities", {}}, soon());
            if (!caps.ok()) return std::move(caps).error();
            bool reads_markup = false;
            if (!caps->empty())
                for (const std::string& cap : texts_of((*caps)[0])) reads_markup |= cap == "body-markup";
            markup = reads_markup;
        }
        // Notify arguments: app name, replaces_id, no icon, summary, body, the action pair
        // ("default" labelled Open), a desktop-entry hint, and -1 for the server's default
        // timeout.
        std::vector<Value> args = {
            Value::string(kAppName),
            Value::uint32(notification_id),
            Value::string(""),
            Value::string(notification_title(n.title)),
            Value::string(notification_body(n.body, *markup)),
            Value::strings({"default", "Open"}),
            Value::dict("s", "v", {{Value::string("desktop-entry"), Value::variant(Value::string(kAppId))}}),
            Value::int32(-1),
        };
        auto reply = bus->call({kNotifyName, kNotifyPath, kNotifyName, "Notify", std::move(args)}, soon());
        if (!reply.ok()) return std::move(reply).error();
        // The answer must be exactly one unsigned id.
        if (reply->size() != 1 || !(*reply)[0].natural()) return pv::Error("an odd answer");
        return static_cast<std::uint32_t>(*(*reply)[0].natural());
    }

    void on_action_invoked(const bus::Incoming& in) {
        // Only the latest notification counts; its word is used once, and with none pending a
        // click falls back to "show".
        if (in.args.empty() || notification_id == 0 || in.args[0].natural() != notification_id) return;
        std::string word = pending_action.value_or("show");
        pending_action.reset();
        posts.activate(std::move(word));
    }

    void on_closed(const bus::Incoming& in) {
        if (in.args.size() < 2 || notification_id == 0 || in.args[0].natural() != notification_id) return;
        auto reason = in.args[1].natural();
        // Other close reasons keep the pending word.
        if (reason == 1u || reason == 2u) pending_action.reset();  // expired, or dismissed
    }

    // [SECTION] Hotkeys

    void set_hotkeys(const tray_commands::SetHotkeys& h) {
        // No hotkeys object means the X display never opened or was lost.
        if (!hotkeys) {
            posts.hotkeys(false);
            return;
        }
        GlobalHotkeys::Outcome outcome = hotkeys->set(h.message, h.point_ask);
        // One notice per shortcut another program already holds.
        for (const std::string& label : outcome.taken)
            posts.notice("Shortcuts: " + label + " is taken by another app");
        posts.hotkeys(outcome.any);
    }

    void x_events() {
        while (x) {
            // Drains every queued X event without blocking; each is freed with free after take has
            // looked at it, as xcb requires.
            xcb_generic_event_t* event = xcb_poll_for_event(x->get());
            if (event == nullptr) break;
            std::optional<HotkeyPress> press = hotkeys ? hotkeys->take(*event) : std::nullopt;
            std::free(event);
            if (!press) continue;
            // The message hotkey sends "compose"; the other one sends "point-press" now and
            // "point-release" later.
            if (press->id == kMessageHotkeyId) {
                posts.activate("compose");
                continue;
            }
            posts.activate("point-press");
            // One detached watcher thread per press, holding copies of the posts and options
            // rather than State. After watch_key_release returns for this keycode, with hold_limit
            // and hold_poll, it posts "point-release".
            std::thread([posts = posts, display = options.display, key = press->keycode,
                         limit = options.hold_limit, poll = options.hold_poll] {
                watch_key_release(display, key, limit, poll);
                posts.activate("point-release");
            }).detach();
        }
        // The hotkeys are reset before the connection they were built on.
        if (x && x->lost()) {
            hotkeys.reset();
            x.reset();
        }
    }

    // [SECTION] The thread

    void apply(const TrayCommand& command) {
        // Notify is the remaining alternative of TrayCommand.
        std::visit(
            [&](const auto& c) {
                using T = std::decay_t<decltype(c)>;
                if constexpr (std::is_same_v<T, tray_commands::ShowIcon>)
                    show_icon();
                else if constexpr (std::is_same_v<T, tray_commands::SetHotkeys>)
                    set_hotkeys(c);
                else
                    notify(c);
            },
            command);
    }

    void run(std::promise<bool>& started) {
        // Either connection alone is enough to run; with neither, the promise gets false and the
        // thread ends, and start joins it.
        bool have_bus = ensure_bus();
        if (auto opened = platform::XcbConnection::open(options.display); opened.ok()) {
            x = std::move(*opened);
            hotkeys = std::make_unique<GlobalHotkeys>(*x);
        }
        if (!have_bus && !x) {
            started.set_value(false);
            return;
        }
        // The icon is decoded once, before start returns.
        icon = tray_icon_argb();
        started.set_value(true);
        for (;;) {
            // Slot 0 is the eventfd, slot 1 the bus with the events it asks for, slot 2 the X fd;
            // poll ignores a slot whose fd is -1.
            pollfd fds[3] = {{wake, POLLIN, 0}, {-1, 0, 0}, {-1, 0, 0}};
            if (bus) fds[1] = {bus->fd(), bus->poll_events(), 0};
            if (x) fds[2] = {xcb_get_file_descriptor(x->get()), POLLIN, 0};
            // The bus may hold messages already read; a bounded wait covers them.
            (void)::poll(fds, 3, bus ? 1000 : -1);
            if (fds[0].revents & POLLIN) {
                // One read resets the eventfd counter whatever number of wakes it holds.
                std::uint64_t count = 0;
                (void)!::read(wake, &count, sizeof count);
            }
            // Runs every round, whatever woke the poll, so incoming calls get answered and a
            // broken connection is dropped.
            check_bus();
            x_events();
            if (watcher_replaced) watcher_back();
            // One command at a time with the lock released while it runs, so command() never waits
            // on a bus call; stop is checked before each, so commands still queued at shutdown are
            // dropped.
            for (;;) {
                std::optional<TrayCommand> next;
                {
                    std::lock_guard lock(mu);
                    if (stop) return;
                    if (queue.empty()) break;
                    next = std::move(queue.front());
                    queue.pop_front();
                }
                apply(*next);
            }
            menu_updated();
        }
    }
};

Tray::Tray(std::unique_ptr<State> state) : s_(std::move(state)) {}

std::shared_ptr<Tray> Tray::start(TrayPosts posts, TrayOptions options) {
    auto state = std::make_unique<State>();
    state->posts = std::move(posts);
    state->options = std::move(options);
    state->item_name =
        "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-" + std::to_string(++g_items);
    state->wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Without an eventfd no thread starts; the tray is marked failed and answers commands with
    // kNoTrayText.
    if (state->wake < 0) {
        state->failed = true;
        return std::shared_ptr<Tray>(new Tray(std::move(state)));
    }
    auto started = std::make_shared<std::promise<bool>>();
    auto answer = started->get_future();
    State* raw = state.get();
    // The thread gets a raw pointer; State stays alive because the unique_ptr moves into Tray,
    // whose destructor joins the thread before State is freed. The shared_ptr keeps the promise
    // alive for the thread.
    state->thread = std::thread([raw, started] { raw->run(*started); });
    // Blocks until run reports whether a connection opened.
    state->failed = !answer.get();
    // run has already returned after setting false, so this join ends at once and the destructor
    // has nothing to join.
    if (state->failed) state->thread.join();
    return std::shared_ptr<Tray>(new Tray(std::move(state)));
}

Tray::~Tray() {
    // Joinable only for a tray whose thread is running; stop is set under mu, then the wake makes
    // the loop see it.
    if (s_->thread.joinable()) {
        {
            std::lock_guard lock(s_->mu);
            s_->stop = true;
        }
        s_->wake_up();
        s_->thread.join();
    }
    if (s_->wake >= 0) ::close(s_->wake);
}

bool Tray::running() const { return !s_->failed; }

const std::string& Tray::item_name() const { return s_->item_name; }

void Tray::command(TrayCommand command) {
    if (s_->failed) {
        s_->posts.notice(kNoTrayText);
        return;
    }
    {
        std::lock_guard lock(s_->mu);
        s_->queue.push_back(std::move(command));
    }
    s_->wake_up();
}

void Tray::set_menu(std::vector<TrayMenuItem> items) {
    {
        std::unique_lock lock(s_->menu_mu);
        // An equal list neither bumps the revision nor signals hosts.
        if (items == s_->menu) return;
        s_->menu = std::move(items);
        ++s_->revision;
    }
    // Set after the lock is released; the woken thread turns it into one LayoutUpdated.
    s_->menu_changed = true;
    // A failed tray has no running thread to wake; the new list is still stored.
    if (!s_->failed) s_->wake_up();
}

}  // namespace os
