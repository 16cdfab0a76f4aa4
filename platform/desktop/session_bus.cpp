/*
 * Drives an sd-bus connection with explicit deadlines and converts Value trees to and from message
 * bodies by recursive append and read. The address is chosen from the environment, and connect_to
 * then pumps the connection until the bus accepts it. SessionBus owns a State holding the sd_bus,
 * every slot it registered and the heap objects those slots use as userdata. Method calls build a
 * message, append the arguments, block in sd_bus_call with the remaining time, then read the
 * reply. The callbacks registered by serve and on_signal run only from sd_bus_process, which
 * process() drives.
 */
#include "platform/desktop/session_bus.h"

#include <poll.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "common/percent_encode.h"

namespace platform::bus {

// [SECTION] Values in and out of messages
// [SECTION] Addresses
// [SECTION] The connection
// [SECTION] Serving

namespace {

// sd-bus returns negative errno values, so the sign is flipped before strerror; for example
// -ENOENT gives ENOENT's text.
std::string system_text(int negative_errno) { return std::strerror(-negative_errno); }

// [SECTION] Values in and out of messages

int append_value(sd_bus_message* m, const Value& v) {
    // Writes one value and, for containers, recurses into its items. It returns sd-bus's result,
    // negative on failure.
    const std::string& sig = v.signature();
    switch (v.type()) {
        case 'b': {
            // sd-bus reads a boolean as an int.
            int b = v.flag().value_or(false) ? 1 : 0;
            return sd_bus_message_append_basic(m, 'b', &b);
        }
        case 'y': {
            // The reading is narrowed to the wire width; a value of the wrong kind writes 0.
            auto x = static_cast<std::uint8_t>(v.natural().value_or(0));
            return sd_bus_message_append_basic(m, 'y', &x);
        }
        case 'n': {
            auto x = static_cast<std::int16_t>(v.integer().value_or(0));
            return sd_bus_message_append_basic(m, 'n', &x);
        }
        case 'q': {
            auto x = static_cast<std::uint16_t>(v.natural().value_or(0));
            return sd_bus_message_append_basic(m, 'q', &x);
        }
        case 'i': {
            auto x = static_cast<std::int32_t>(v.integer().value_or(0));
            return sd_bus_message_append_basic(m, 'i', &x);
        }
        case 'u': {
            auto x = static_cast<std::uint32_t>(v.natural().value_or(0));
            return sd_bus_message_append_basic(m, 'u', &x);
        }
        case 'x': {
            std::int64_t x = v.integer().value_or(0);
            return sd_bus_message_append_basic(m, 'x', &x);
        }
        case 't': {
            std::uint64_t x = v.natural().value_or(0);
            return sd_bus_message_append_basic(m, 't', &x);
        }
        case 'd': {
            double x = v.real().value_or(0);
            return sd_bus_message_append_basic(m, 'd', &x);
        }
        case 's':
        case 'o':
        // Strings go to sd-bus as the character pointer itself, not its address.
        case 'g': return sd_bus_message_append_basic(m, v.type(), v.text()->c_str());
        default: break;
    }
    // Maps the signature to sd-bus's container code and inner signature: "a{sv}" gives 'a' and
    // "{sv}", "(ii)" gives 'r' and "ii", and "{sv}" gives 'e' and "sv".
    char container = 0;
    std::string contents;
    switch (v.type()) {
        case 'a': container = 'a', contents = sig.substr(1); break;
        case '(': container = 'r', contents = sig.substr(1, sig.size() - 2); break;
        case '{': container = 'e', contents = sig.substr(1, sig.size() - 2); break;
        case 'v':
            // A variant must hold exactly one value, and its inner signature is that value's own.
            if (v.items().size() != 1) return -EINVAL;
            container = 'v', contents = v.items()[0].signature();
            break;
        default: return -EINVAL;
    }
    int r = sd_bus_message_open_container(m, container, contents.c_str());
    if (r < 0) return r;
    for (const Value& item : v.items()) {
        // Every array item must carry the element signature. A mismatch leaves the message half
        // written; callers then drop it.
        if (container == 'a' && item.signature() != contents) return -EINVAL;
        r = append_value(m, item);
        if (r < 0) return r;
    }
    return sd_bus_message_close_container(m);
}

// Stops at the first failing value.
int append_all(sd_bus_message* m, const std::vector<Value>& values) {
    for (const Value& v : values) {
        int r = append_value(m, v);
        if (r < 0) return r;
    }
    return 0;
}

// Declared ahead because read_value and read_items call each other.
int read_items(sd_bus_message* m, std::vector<Value>& out);

template <class T>
int read_basic(sd_bus_message* m, char type, T& out) {
    return sd_bus_message_read_basic(m, type, &out);
}

// Reads one value of the already peeked `type`. Basic types return sd-bus's read result;
// containers are entered, read item by item, exited and rebuilt, and return 1.
int read_value(sd_bus_message* m, char type, const char* contents, Value& out) {
    int r = 0;
    switch (type) {
        case 'b': {
            int b = 0;
            r = read_basic(m, type, b);
            out = Value::boolean(b != 0);
            return r;
        }
        case 'y': {
            std::uint8_t x = 0;
            r = read_basic(m, type, x);
            out = Value::byte(x);
            return r;
        }
        case 'n': {
            std::int16_t x = 0;
            r = read_basic(m, type, x);
            out = Value::int16(x);
            return r;
        }
        case 'q': {
            std::uint16_t x = 0;
            r = read_basic(m, type, x);
            out = Value::uint16(x);
            return r;
        }
        case 'i': {
            std::int32_t x = 0;
            r = read_basic(m, type, x);
            out = Value::int32(x);
            return r;
        }
        case 'u': {
            std::uint32_t x = 0;
            r = read_basic(m, type, x);
            out = Value::uint32(x);
            return r;
        }
        case 'x': {
            std::int64_t x = 0;
            r = read_basic(m, type, x);
            out = Value::int64(x);
            return r;
        }
        case 't': {
            std::uint64_t x = 0;
            r = read_basic(m, type, x);
            out = Value::uint64(x);
            return r;
        }
        case 'd': {
            double x = 0;
            r = read_basic(m, type, x);
            out = Value::number(x);
            return r;
        }
        case 's':
        case 'o':
        case 'g': {
            const char* s = nullptr;
            // sd-bus gives a pointer into the message, so the text is copied before the message
            // can be freed.
            r = read_basic(m, type, s);
            std::string text = s ? s : "";
            out = type == 's'   ? Value::string(text)
                  : type == 'o' ? Value::object_path(text)
                                : Value::signature_text(text);
            return r;
        }
        case 'a':
        case 'r':
        case 'e':
        case 'v': break;
        // Any other code, such as a file descriptor, fails the whole read.
        default: return -EOPNOTSUPP;  // file descriptors are not taken
    }
    // Copied before entering; only an array uses it, as its element signature (for example "s" for
    // "as"). The other containers work out their own signatures.
    std::string inner = contents ? contents : "";
    r = sd_bus_message_enter_container(m, type, contents);
    if (r < 0) return r;
    std::vector<Value> items;
    r = read_items(m, items);
    if (r < 0) return r;
    r = sd_bus_message_exit_container(m);
    if (r < 0) return r;
    switch (type) {
        case 'a': out = Value::array(inner, std::move(items)); break;
        case 'r': out = Value::structure(std::move(items)); break;
        case 'e':
            // A dictionary entry must hold two values and a variant one; anything else is
            // -EBADMSG.
            if (items.size() != 2) return -EBADMSG;
            out = Value::dict_entry(std::move(items[0]), std::move(items[1]));
            break;
        default:
            if (items.size() != 1) return -EBADMSG;
            out = Value::variant(std::move(items[0]));
    }
    return 1;
}

// Peeks until sd-bus reports the end of the current container or body, keeping the values in
// order. The first failure aborts with what was already read still in `out`.
int read_items(sd_bus_message* m, std::vector<Value>& out) {
    for (;;) {
        char type = 0;
        const char* contents = nullptr;
        int r = sd_bus_message_peek_type(m, &type, &contents);
        if (r < 0) return r;
        if (r == 0) return 0;
        Value v;
        r = read_value(m, type, contents, v);
        if (r < 0) return r;
        out.push_back(std::move(v));
    }
}

// The time left, in microseconds. A passed deadline gives 1, never 0, because sd_bus_call treats 0
// as "use the default timeout".
std::uint64_t micros_left(Deadline deadline) {
    auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<std::uint64_t>(left) : 1;
}

// Holds one message reference and drops it on every return path.
struct MessageRef {
    sd_bus_message* m = nullptr;
    ~MessageRef() { sd_bus_message_unref(m); }
};

}  // namespace

// [SECTION] Addresses

std::string escape_address_value(const std::string& text) { return pv::percent_encode(text, "-_/.\\*"); }

// Splits the variable on ';' and keeps only unix: and tcp: entries in order. For example,
// "unix:path=/run/b;autolaunch:" gives "unix:path=/run/b". Empty entries are dropped as well.
pv::Result<std::string> session_bus_address(const pv::EnvLookup& env) {
    const char* given = env("DBUS_SESSION_BUS_ADDRESS");
    if (given && *given) {
        std::string kept;
        std::string_view rest = given;
        while (!rest.empty()) {
            std::size_t semi = rest.find(';');
            std::string_view entry = rest.substr(0, semi);
            rest = semi == std::string_view::npos ? std::string_view() : rest.substr(semi + 1);
            // Only transports that reach a running bus; the others would
            // start a program.
            if (entry.starts_with("unix:") || entry.starts_with("tcp:")) {
                if (!kept.empty()) kept += ';';
                kept += entry;
            }
        }
        if (kept.empty()) return pv::Error("the session bus address isn't one Pyrvane connects to");
        return kept;
    }
    // Reached only when the variable is unset or empty.
    if (auto socket = runtime_bus_socket(env)) return "unix:path=" + escape_address_value(*socket);
    return pv::Error("no session bus is running");
}

std::optional<std::string> runtime_bus_socket(const pv::EnvLookup& env) {
    const char* runtime = env("XDG_RUNTIME_DIR");
    // A missing or relative runtime folder is ignored.
    if (runtime == nullptr || runtime[0] != '/') return std::nullopt;
    std::string socket = std::string(runtime) + "/bus";
    struct stat st {};
    // stat follows links; the target must be a socket.
    if (::stat(socket.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
    return socket;
}

// [SECTION] The connection

struct SessionBus::State {
    // The interface and method table of one serve() call, which its slot's callback reads.
    struct Served {
        std::string interface;
        std::map<std::string, Handler> methods;
    };
    sd_bus* bus = nullptr;
    std::vector<std::unique_ptr<Served>> served;                  // userdata of the slots: stable addresses
    std::vector<std::unique_ptr<SignalHandler>> signal_handlers;  // the same
    std::vector<sd_bus_slot*> slots;

    // Slots are released before the bus they belong to.
    ~State() {
        for (sd_bus_slot* slot : slots) sd_bus_slot_unref(slot);
        // Closed without a flush: a flush could wait for a peer that never reads.
        if (bus) sd_bus_close_unref(bus);
    }
};

// Defined here, where State is complete, as unique_ptr needs.
SessionBus::SessionBus(std::unique_ptr<State> state) : s_(std::move(state)) {}
SessionBus::SessionBus(SessionBus&&) noexcept = default;
SessionBus& SessionBus::operator=(SessionBus&&) noexcept = default;
SessionBus::~SessionBus() = default;

pv::Result<SessionBus> SessionBus::connect(Deadline deadline) {
    return connect([](const char* name) -> const char* { return std::getenv(name); }, deadline);
}

pv::Result<SessionBus> SessionBus::connect(const pv::EnvLookup& env, Deadline deadline) {
    std::string address = PV_TRY(session_bus_address(env));
    return connect_to(address, deadline);
}

// On every early return, State's destructor closes the half-made bus. As a bus client it sends
// Hello and is ready once the bus has given it a unique name.
pv::Result<SessionBus> SessionBus::connect_to(const std::string& address, Deadline deadline) {
    auto failed = [](std::string why) {
        pv::Error e("couldn't connect to the session bus");
        e.causes.push_back(std::move(why));
        return e;
    };
    auto state = std::make_unique<State>();
    int r = sd_bus_new(&state->bus);
    if (r < 0) return failed(system_text(r));
    if ((r = sd_bus_set_address(state->bus, address.c_str())) < 0) return failed(system_text(r));
    if ((r = sd_bus_set_bus_client(state->bus, 1)) < 0) return failed(system_text(r));
    if ((r = sd_bus_start(state->bus)) < 0) return failed(system_text(r));
    // sd-bus would wait without a limit for the bus's greeting; wait here
    // with ours.
    for (;;) {
        r = sd_bus_is_ready(state->bus);
        if (r < 0) return failed(system_text(r));
        if (r > 0) break;
        // A positive result means work was done, so it checks readiness again before waiting.
        r = sd_bus_process(state->bus, nullptr);
        if (r < 0) return failed(system_text(r));
        if (r > 0) continue;
        if (Clock::now() >= deadline) return failed("no answer in time");
        r = sd_bus_wait(state->bus, micros_left(deadline));
        // An interrupted wait just goes round again.
        if (r < 0 && r != -EINTR) return failed(system_text(r));
    }
    return SessionBus(std::move(state));
}

std::string SessionBus::unique_name() const {
    const char* name = nullptr;
    // An empty name stands for none.
    if (sd_bus_get_unique_name(s_->bus, &name) < 0 || !name) return {};
    return name;
}

pv::Result<std::vector<Value>> SessionBus::call(const Call& call, Deadline deadline) {
    // Prepared first, so every failure below shares the same heading and differs only in its
    // cause.
    pv::Error failed(call.destination + " didn't answer " + call.interface + "." + call.member);
    MessageRef message;
    int r = sd_bus_message_new_method_call(s_->bus, &message.m, call.destination.c_str(), call.path.c_str(),
                                           call.interface.c_str(), call.member.c_str());
    // Arguments are appended only if the message was made; one `r` carries the first failure.
    if (r >= 0) r = append_all(message.m, call.args);
    if (r < 0) {
        failed.causes.push_back(system_text(r));
        return failed;
    }
    sd_bus_error error = SD_BUS_ERROR_NULL;
    MessageRef reply;
    r = sd_bus_call(s_->bus, message.m, micros_left(deadline), &error, &reply.m);
    if (r < 0) {
        // An error reply from the peer sets `error`; a local failure only gives the errno.
        if (sd_bus_error_is_set(&error))
            failed.causes.push_back(std::string(error.name) + ": " + (error.message ? error.message : ""));
        else
            failed.causes.push_back(system_text(r));
        sd_bus_error_free(&error);
        return failed;
    }
    std::vector<Value> values;
    r = read_items(reply.m, values);
    if (r < 0) {
        failed.causes.push_back("unreadable reply: " + system_text(r));
        return failed;
    }
    return values;
}

pv::Result<bool> SessionBus::name_has_owner(const std::string& name, Deadline deadline) {
    auto reply =
        PV_TRY(call({kBusName, kBusPath, kBusName, "NameHasOwner", {Value::string(name)}}, deadline));
    // The reply must be exactly one boolean.
    if (reply.size() != 1 || !reply[0].flag()) return pv::Error("the session bus gave an odd answer");
    return *reply[0].flag();
}

pv::Result<bool> SessionBus::name_activatable(const std::string& name, Deadline deadline) {
    auto reply = PV_TRY(call({kBusName, kBusPath, kBusName, "ListActivatableNames", {}}, deadline));
    if (reply.size() != 1 || reply[0].signature() != "as")
        return pv::Error("the session bus gave an odd answer");
    // The signature was checked as "as", so every item is a string and text() is never null.
    for (const Value& v : reply[0].items())
        if (*v.text() == name) return true;
    return false;
}

pv::Result<bool> SessionBus::name_available(const std::string& name, Deadline deadline) {
    // Two round trips, both bounded by the same deadline; the activatable list is asked for only
    // when nobody owns the name.
    if (PV_TRY(name_has_owner(name, deadline))) return true;
    return name_activatable(name, deadline);
}

pv::Status SessionBus::request_name(const std::string& name, Deadline deadline) {
    // The D-Bus RequestName flag DO_NOT_QUEUE and the reply codes PRIMARY_OWNER and ALREADY_OWNER.
    constexpr std::uint32_t kDoNotQueue = 4;
    constexpr std::uint32_t kPrimaryOwner = 1, kAlreadyOwner = 4;
    auto reply = PV_TRY(
        call({kBusName, kBusPath, kBusName, "RequestName", {Value::string(name), Value::uint32(kDoNotQueue)}},
             deadline));
    // Any other code, such as queued or exists, or an odd reply, fails.
    auto code = reply.size() == 1 ? reply[0].natural() : std::nullopt;
    if (code == kPrimaryOwner || code == kAlreadyOwner) return pv::ok();
    return pv::Error("couldn't take the name " + name + " on the session bus");
}

// [SECTION] Serving

pv::Status SessionBus::serve(const std::string& path, const std::string& interface,
                             std::map<std::string, Handler> methods) {
    auto served = std::make_unique<State::Served>(State::Served{interface, std::move(methods)});
    sd_bus_slot* slot = nullptr;
    // Captures nothing so that it converts to sd-bus's function pointer; its state comes through
    // userdata.
    auto handler = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        auto* s = static_cast<State::Served*>(userdata);
        const char* iface = sd_bus_message_get_interface(m);
        const char* member = sd_bus_message_get_member(m);
        // Returning 0 leaves the message to the other handlers on this path, and finally to
        // sd-bus's unknown-method error.
        if (!iface || !member || s->interface != iface) return 0;
        auto it = s->methods.find(member);
        if (it == s->methods.end()) return 0;
        Incoming in;
        const char* sender = sd_bus_message_get_sender(m);
        in.sender = sender ? sender : "";
        in.interface = iface;
        in.member = member;
        int r = read_items(m, in.args);
        if (r < 0) return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_INVALID_ARGS, "unreadable arguments");
        // A handler's error goes back as Failed with its full text.
        pv::Result<std::vector<Value>> answer = it->second(in);
        if (!answer.ok())
            return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_FAILED, "%s",
                                              answer.error().full_text().c_str());
        MessageRef reply;
        r = sd_bus_message_new_method_return(m, &reply.m);
        if (r >= 0) r = append_all(reply.m, *answer);
        if (r < 0) return sd_bus_reply_method_errorf(m, SD_BUS_ERROR_FAILED, "the reply couldn't be written");
        // A null bus means the message's own bus. Returning 1 marks the call as answered.
        r = sd_bus_send(nullptr, reply.m, nullptr);
        return r < 0 ? r : 1;
    };
    int r = sd_bus_add_object(s_->bus, &slot, path.c_str(), handler, served.get());
    if (r < 0) return pv::Error("couldn't serve " + path + " on the session bus: " + system_text(r));
    // The slot and its userdata are kept only after registration succeeded; on failure `served` is
    // freed here.
    s_->slots.push_back(slot);
    s_->served.push_back(std::move(served));
    return pv::ok();
}

pv::Status SessionBus::emit_signal(const std::string& path, const std::string& interface,
                                   const std::string& member, const std::vector<Value>& args) {
    MessageRef message;
    int r = sd_bus_message_new_signal(s_->bus, &message.m, path.c_str(), interface.c_str(), member.c_str());
    if (r >= 0) r = append_all(message.m, args);
    // sd_bus_send may leave the message queued; it is written later by process().
    if (r >= 0) r = sd_bus_send(s_->bus, message.m, nullptr);
    if (r < 0) return pv::Error("couldn't send " + interface + "." + member + ": " + system_text(r));
    return pv::ok();
}

pv::Status SessionBus::on_signal(const std::string& sender, const std::string& path,
                                 const std::string& interface, const std::string& member,
                                 SignalHandler handler) {
    auto owned = std::make_unique<SignalHandler>(std::move(handler));
    // Returns 0 so that other matches also see the same signal.
    auto take = [](sd_bus_message* m, void* userdata, sd_bus_error*) -> int {
        Incoming in;
        const char* text = sd_bus_message_get_sender(m);
        in.sender = text ? text : "";
        text = sd_bus_message_get_interface(m);
        in.interface = text ? text : "";
        text = sd_bus_message_get_member(m);
        in.member = text ? text : "";
        if (read_items(m, in.args) < 0) return 0;  // an unreadable signal is skipped
        (*static_cast<SignalHandler*>(userdata))(in);
        return 0;
    };
    // An empty text becomes null, which sd-bus matches as anything.
    auto or_any = [](const std::string& s) { return s.empty() ? nullptr : s.c_str(); };
    sd_bus_slot* slot = nullptr;
    // No callback is given for the bus's answer to the match request.
    int r = sd_bus_match_signal_async(s_->bus, &slot, or_any(sender), or_any(path), or_any(interface),
                                      or_any(member), take, nullptr, owned.get());
    if (r < 0) return pv::Error("couldn't listen for " + interface + "." + member + ": " + system_text(r));
    s_->slots.push_back(slot);
    s_->signal_handlers.push_back(std::move(owned));
    return pv::ok();
}

// Handles everything that is ready before looking at the clock, so a deadline already passed still
// runs one round of ready work and then returns.
pv::Status SessionBus::process(Deadline deadline) {
    for (;;) {
        int r = sd_bus_process(s_->bus, nullptr);
        if (r < 0) return pv::Error("the session bus connection failed: " + system_text(r));
        if (r > 0) continue;
        if (Clock::now() >= deadline) return pv::ok();
        r = sd_bus_wait(s_->bus, micros_left(deadline));
        if (r < 0 && r != -EINTR) return pv::Error("the session bus connection failed: " + system_text(r));
    }
}

int SessionBus::fd() const { return sd_bus_get_fd(s_->bus); }

short SessionBus::poll_events() const {
    // When sd-bus reports an error, POLLIN is used.
    int events = sd_bus_get_events(s_->bus);
    return events < 0 ? short(POLLIN) : static_cast<short>(events);
}

}  // namespace platform::bus
