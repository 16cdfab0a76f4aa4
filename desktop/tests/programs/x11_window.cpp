// A program with one X window, for the tests that play the window manager:
// its WM_CLASS is its own file name (instance) and that name with a capital
// first letter (class), its title the first argument, and _NET_WM_PID and
// WM_CLIENT_MACHINE say who made it. Prints the window's id once the server
// has it, then keeps the window until its standard input ends.
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

void set_text(xcb_connection_t* c, xcb_window_t w, xcb_atom_t prop, xcb_atom_t type,
              const std::string& text) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, prop, type, 8, static_cast<std::uint32_t>(text.size()),
                        text.data());
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
    auto* reply = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, std::strlen(name), name), nullptr);
    xcb_atom_t a = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return a;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TITLE\n", argv[0]);
        return 2;
    }
    int screen_no = 0;
    xcb_connection_t* c = xcb_connect(nullptr, &screen_no);
    if (xcb_connection_has_error(c) != 0) {
        std::fprintf(stderr, "cannot open the display\n");
        return 1;
    }
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_window_t w = xcb_generate_id(c);
    const std::uint32_t values[] = {screen->white_pixel};
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL, values);

    std::string program = argv[0];
    program = program.substr(program.rfind('/') + 1);
    std::string class_name = program;
    if (!class_name.empty() && class_name[0] >= 'a' && class_name[0] <= 'z') class_name[0] -= 'a' - 'A';
    set_text(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, program + '\0' + class_name + '\0');
    set_text(c, w, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), argv[1]);
    set_text(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, argv[1]);
    std::array<char, HOST_NAME_MAX + 1> host{};
    gethostname(host.data(), host.size() - 1);
    set_text(c, w, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, host.data());
    const std::uint32_t pid = static_cast<std::uint32_t>(getpid());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, atom(c, "_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &pid);
    xcb_map_window(c, w);
    // A round trip: the server has done all of the above.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::printf("%u\n", w);
    std::fflush(stdout);

    char buf[64];
    while (read(0, buf, sizeof buf) > 0) {
    }
    xcb_disconnect(c);
    return 0;
}
