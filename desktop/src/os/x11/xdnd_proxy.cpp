// [SECTION] The connection and its atoms
// [SECTION] Start and end
// [SECTION] The protocol's thread
// [SECTION] The drop
// [SECTION] What the UI thread asks
#include "os/x11/xdnd_proxy.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "os/clipboard.h"
#include "platform/desktop/x11_selection.h"
#include "platform/desktop/xcb_connection.h"

namespace os {

namespace {

constexpr std::uint32_t kVersion = 5;
constexpr auto kFetchDeadline = std::chrono::seconds(2);
constexpr std::string_view kFileList = "text/uri-list";
constexpr std::uint32_t kMostTypes = 4096;  // of a source's XdndTypeList, in bytes

}  // namespace

// [SECTION] The connection and its atoms

struct XdndProxy::Connection {
    std::unique_ptr<platform::XcbConnection> x;
    xcb_atom_t aware = 0, proxy = 0, enter = 0, position = 0, status = 0, leave = 0, drop = 0, finished = 0,
               type_list = 0, copy = 0, file_list = 0;

    xcb_connection_t* get() const { return x->get(); }

    // Whether all atoms are there (none failed).
    bool interned() const {
        for (xcb_atom_t a :
             {aware, proxy, enter, position, status, leave, drop, finished, type_list, copy, file_list})
            if (a == XCB_ATOM_NONE) return false;
        return true;
    }
};

// [SECTION] Start and end

pv::Result<std::unique_ptr<XdndProxy>> XdndProxy::start(std::function<void()> changed,
                                                        const std::string& display) {
    auto conn = std::make_unique<Connection>();
    conn->x = PV_TRY(platform::XcbConnection::open(display));
    platform::XcbConnection& x = *conn->x;
    conn->aware = x.atom("XdndAware");
    conn->proxy = x.atom("XdndProxy");
    conn->enter = x.atom("XdndEnter");
    conn->position = x.atom("XdndPosition");
    conn->status = x.atom("XdndStatus");
    conn->leave = x.atom("XdndLeave");
    conn->drop = x.atom("XdndDrop");
    conn->finished = x.atom("XdndFinished");
    conn->type_list = x.atom("XdndTypeList");
    conn->copy = x.atom("XdndActionCopy");
    conn->file_list = x.atom(kFileList);
    if (!conn->interned()) return pv::Error("the X display stopped answering");

    // Never mapped: the sources find it through the served window only.
    const xcb_window_t window = xcb_generate_id(x.get());
    if (x.check(xcb_create_window_checked(x.get(), XCB_COPY_FROM_PARENT, window, x.root(), -1, -1, 1, 1, 0,
                                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr)) !=
        0)
        return pv::Error("cannot create the window for drag and drop");
    // A proxy says it takes drags, and names itself as its proxy.
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, conn->aware, XCB_ATOM_ATOM, 32, 1, &kVersion);
    xcb_change_property(x.get(), XCB_PROP_MODE_REPLACE, window, conn->proxy, XCB_ATOM_WINDOW, 32, 1, &window);
    xcb_flush(x.get());

    const int wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake < 0) return pv::Error("cannot create the window for drag and drop");
    std::unique_ptr<XdndProxy> proxy(
        new XdndProxy(std::move(conn), window, wake, display, std::move(changed)));
    proxy->thread_ = std::thread([p = proxy.get()] { p->run(); });
    return proxy;
}

XdndProxy::XdndProxy(std::unique_ptr<Connection> x, std::uint32_t proxy, int wake_fd, std::string display,
                     std::function<void()> changed)
    : x_(std::move(x)),
      proxy_(proxy),
      wake_fd_(wake_fd),
      display_(std::move(display)),
      changed_(std::move(changed)) {}

XdndProxy::~XdndProxy() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    // The served window speaks to the toolkit again. Waited for: a server
    // may drop what a client sent just before it hung up.
    xcb_destroy_window(x_->get(), proxy_);
    if (served_here_ != 0)
        (void)x_->x->check(xcb_delete_property_checked(x_->get(), served_here_, x_->proxy));
    ::close(wake_fd_);
}

// [SECTION] The protocol's thread

void XdndProxy::run() {
    xcb_connection_t* c = x_->get();
    for (;;) {
        std::uint32_t wanted = 0;
        {
            std::lock_guard lock(mu_);
            if (stopping_) return;
            wanted = served_;
        }
        if (wanted != served_here_) {
            if (served_here_ != 0) xcb_delete_property(c, served_here_, x_->proxy);
            if (wanted != 0)
                xcb_change_property(c, XCB_PROP_MODE_REPLACE, wanted, x_->proxy, XCB_ATOM_WINDOW, 32, 1,
                                    &proxy_);
            xcb_flush(c);
            served_here_ = wanted;
        }
        // An error (a served window already gone) arrives as an event and is passed over.
        while (xcb_generic_event_t* event = xcb_poll_for_event(c)) {
            const std::uint8_t kind = event->response_type & 0x7f;
            if (kind == XCB_CLIENT_MESSAGE) {
                handle_message(event);
            } else if (kind == XCB_DESTROY_NOTIFY) {
                const auto* gone = reinterpret_cast<const xcb_destroy_notify_event_t*>(event);
                if (drag_ && gone->window == drag_->source) {
                    drag_.reset();
                    set_over(0);
                }
            }
            std::free(event);
        }
        if (x_->x->lost()) return;
        pollfd fds[2] = {{xcb_get_file_descriptor(c), POLLIN, 0}, {wake_fd_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0 && errno != EINTR) return;
        if ((fds[1].revents & POLLIN) != 0) {
            std::uint64_t count = 0;
            (void)::read(wake_fd_, &count, sizeof count);
        }
    }
}

void XdndProxy::handle_message(const void* raw) {
    const auto& m = *static_cast<const xcb_client_message_event_t*>(raw);
    if (m.format != 32) return;
    const std::uint32_t* l = m.data.data32;
    const Connection& a = *x_;
    // The messages name the window under the pointer; a source that names
    // the proxy itself means the window it serves.
    const std::uint32_t target = m.window == proxy_ ? served_here_ : m.window;
    if (m.type == a.enter) {
        std::vector<std::uint32_t> types;
        if ((l[1] & 1) != 0) {
            if (auto list = x_->x->property(l[0], a.type_list, XCB_ATOM_ATOM, kMostTypes))
                types = list->card32();
        } else {
            types.assign(l + 2, l + 5);
        }
        Drag drag;
        drag.source = l[0];
        drag.target = target;
        drag.reply_as = m.window;
        drag.files = target != 0 && target == served_here_ &&
                     std::find(types.begin(), types.end(), a.file_list) != types.end();
        drag_ = drag;
        // The source's end ends the drag, should it never leave.
        const std::uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_change_window_attributes(x_->get(), drag.source, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(x_->get());
        set_over(drag.files ? target : 0);
    } else if (m.type == a.position) {
        if (!drag_ || drag_->source != l[0]) return;
        // Accepted as a copy anywhere in the window (an empty rectangle:
        // every move is reported).
        const std::uint32_t status[5] = {drag_->reply_as, drag_->files ? 1u : 0u, 0, 0,
                                         drag_->files ? a.copy : static_cast<std::uint32_t>(XCB_ATOM_NONE)};
        answer(l[0], a.status, status);
    } else if (m.type == a.leave) {
        if (!drag_ || drag_->source != l[0]) return;
        drag_.reset();
        set_over(0);
    } else if (m.type == a.drop) {
        if (!drag_ || drag_->source != l[0]) {
            // A drop without its drag: refused, so that the source ends it.
            const std::uint32_t refused[5] = {m.window, 0, XCB_ATOM_NONE, 0, 0};
            answer(l[0], a.finished, refused);
            return;
        }
        drop();
    }
}

void XdndProxy::answer(std::uint32_t source, std::uint32_t type, const std::uint32_t (&data)[5]) {
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = source;
    event.type = type;
    std::memcpy(event.data.data32, data, sizeof data);
    xcb_send_event(x_->get(), 0, source, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
    xcb_flush(x_->get());
}

void XdndProxy::set_over(std::uint32_t window) {
    bool moved = false;
    {
        std::lock_guard lock(mu_);
        moved = over_ != window;
        over_ = window;
    }
    if (moved && changed_) changed_();
}

// [SECTION] The drop

namespace {

// The local files among the source's "text/uri-list", read on a connection
// of their own (the thread's own queue keeps the protocol's messages).
std::vector<std::string> dropped_files(const std::string& display) {
    auto x = platform::XcbConnection::open(display);
    if (!x.ok()) return {};
    auto reader = platform::SelectionReader::open(**x, "XdndSelection");
    if (!reader.ok()) return {};
    auto list = (*reader)->fetch(kFileList, kFetchDeadline);
    if (!list.ok() || list->format != 8) return {};
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    std::vector<std::string> paths;
    const std::string text(list->bytes.begin(), list->bytes.end());
    for (const std::filesystem::path& file : files_of_uri_list(text, host)) paths.push_back(file.string());
    return paths;
}

}  // namespace

void XdndProxy::drop() {
    const Drag drag = *drag_;
    drag_.reset();
    // Dropped, the files are no longer held over the window.
    set_over(0);
    std::vector<std::string> paths;
    if (drag.files) paths = dropped_files(display_);
    const bool taken = !paths.empty();
    if (taken) {
        {
            std::lock_guard lock(mu_);
            drops_.emplace_back(drag.target, std::move(paths));
        }
        if (changed_) changed_();
    }
    // Told last, when the drop is there to take.
    const std::uint32_t finished[5] = {drag.reply_as, taken ? 1u : 0u,
                                       taken ? x_->copy : static_cast<std::uint32_t>(XCB_ATOM_NONE), 0, 0};
    answer(drag.source, x_->finished, finished);
}

// [SECTION] What the UI thread asks

void XdndProxy::serve(std::uint32_t window) {
    {
        std::lock_guard lock(mu_);
        if (served_ == window) return;
        served_ = window;
        std::erase_if(drops_, [&](const auto& d) { return d.first != window; });
    }
    const std::uint64_t one = 1;
    (void)::write(wake_fd_, &one, sizeof one);
}

bool XdndProxy::files_over(std::uint32_t window) const {
    std::lock_guard lock(mu_);
    return window != 0 && over_ == window;
}

std::vector<std::vector<std::string>> XdndProxy::take_drops(std::uint32_t window) {
    std::vector<std::vector<std::string>> out;
    std::lock_guard lock(mu_);
    for (auto it = drops_.begin(); it != drops_.end();) {
        if (it->first == window) {
            out.push_back(std::move(it->second));
            it = drops_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

}  // namespace os
