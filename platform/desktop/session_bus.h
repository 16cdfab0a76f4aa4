// A connection to the user's session bus (D-Bus) through sd-bus, with a small
// general API: call a method with a deadline, ask whether a name is owned or
// can be started, take a name and serve objects, emit and take signals.
//
// It connects only to the bus that DBUS_SESSION_BUS_ADDRESS names (its unix:
// and tcp: entries; an entry that would start a program, such as unixexec: or
// autolaunch:, is never used), else to the socket $XDG_RUNTIME_DIR/bus when
// one is there. It never starts a bus, and nothing waits past the deadline it
// is given: connecting, every call, every turn of the serving loop.
//
// Threads: a SessionBus belongs to one thread at a time (sd-bus connections
// are not thread-safe); open one per thread that needs the bus. It must not
// be used in a child after fork().
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/result.h"
#include "platform/desktop/bus_value.h"

namespace platform::bus {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

// The bus daemon's own name, path and interface.
inline constexpr const char* kBusName = "org.freedesktop.DBus";
inline constexpr const char* kBusPath = "/org/freedesktop/DBus";

// The address to connect to: the usable entries of DBUS_SESSION_BUS_ADDRESS
// (joined by ';'), else "unix:path=<$XDG_RUNTIME_DIR/bus, escaped>" when that
// is a socket. Errors: "no session bus is running" when neither is there;
// "the session bus address isn't one Pyrvane connects to" when the variable
// holds no unix: or tcp: entry.
pv::Result<std::string> session_bus_address(const pv::EnvLookup& env);

// The bus socket $XDG_RUNTIME_DIR/bus when that is an absolute folder holding
// a socket there; none otherwise.
std::optional<std::string> runtime_bus_socket(const pv::EnvLookup& env);

// A D-Bus address value with every byte outside [-0-9A-Za-z_/.\*] written as %XX.
std::string escape_address_value(const std::string& text);

// One method call.
struct Call {
    std::string destination;  // a bus name ("org.freedesktop.Notifications")
    std::string path;         // an object path
    std::string interface;
    std::string member;
    std::vector<Value> args;
};

// A method call that a served object receives.
struct Incoming {
    std::string sender;  // the caller's unique name
    std::string interface;
    std::string member;
    std::vector<Value> args;
};

// Takes one signal (its sender, interface, member and values).
using SignalHandler = std::function<void(const Incoming&)>;

// Answers one incoming call: the reply's values, or an error that goes back
// as org.freedesktop.DBus.Error.Failed with the error's text.
using Handler = std::function<pv::Result<std::vector<Value>>(const Incoming&)>;

class SessionBus {
public:
    // Connects to the session bus of this process's environment (or of `env`)
    // and waits, until `deadline`, for the bus to accept us. Errors:
    // those of session_bus_address; "couldn't connect to the session bus"
    // with the system's reason, or with "no answer in time" at the deadline.
    static pv::Result<SessionBus> connect(Deadline deadline);
    static pv::Result<SessionBus> connect(const pv::EnvLookup& env, Deadline deadline);
    // Connects to a given address (tests run a private bus).
    static pv::Result<SessionBus> connect_to(const std::string& address, Deadline deadline);

    SessionBus(SessionBus&&) noexcept;
    SessionBus& operator=(SessionBus&&) noexcept;
    ~SessionBus();

    // This connection's unique name (":1.42").
    std::string unique_name() const;

    // Calls a method and waits for its reply until `deadline`. Error:
    // "<destination> didn't answer <interface>.<member>" with the bus's error
    // name and text as the cause ("org.freedesktop.DBus.Error.ServiceUnknown:
    // ...", "org.freedesktop.DBus.Error.NoReply: ..." at the deadline), or
    // with the system's reason.
    pv::Result<std::vector<Value>> call(const Call& call, Deadline deadline);

    // Whether some connection owns `name` now.
    pv::Result<bool> name_has_owner(const std::string& name, Deadline deadline);
    // Whether the bus can start a service for `name` on demand.
    pv::Result<bool> name_activatable(const std::string& name, Deadline deadline);
    // Owned now, or activatable.
    pv::Result<bool> name_available(const std::string& name, Deadline deadline);

    // Takes `name` (no queueing, no replacing). Error: "couldn't take the name
    // <name> on the session bus" when another connection holds it.
    pv::Status request_name(const std::string& name, Deadline deadline);

    // Serves calls to `interface` at object `path`: each member in `methods`
    // is answered by its handler while process() runs. Calls to other members
    // get the bus's unknown-method error. Several interfaces may share a path.
    pv::Status serve(const std::string& path, const std::string& interface,
                     std::map<std::string, Handler> methods);

    // Sends a signal from object `path`.
    pv::Status emit_signal(const std::string& path, const std::string& interface, const std::string& member,
                           const std::vector<Value>& args);

    // Calls `handler` with every signal that matches while process() runs;
    // an empty text matches anything. The match is asked of the bus without
    // waiting: it is in place once any later call on this connection has
    // been answered.
    pv::Status on_signal(const std::string& sender, const std::string& path, const std::string& interface,
                         const std::string& member, SignalHandler handler);

    // Handles incoming messages (served calls, signals) until `deadline`.
    pv::Status process(Deadline deadline);

    // For a thread that waits on several things at once: the connection's
    // file descriptor and the poll events it waits for now (POLLIN, and
    // POLLOUT while messages wait to be written). After poll() says so, call
    // process() with a deadline that has passed.
    int fd() const;
    short poll_events() const;

private:
    struct State;
    explicit SessionBus(std::unique_ptr<State> state);
    std::unique_ptr<State> s_;
};

}  // namespace platform::bus
