/*
 * Builds an OwnXvfb of a chosen size and runs X tools on its display with DISPLAY set. env_of
 * turns a map into an environment lookup. ColourWindows places solid, override-redirect windows on
 * a connection and destroys them again.
 */
#include "support/private_xvfb.h"


#include <chrono>
#include <cstdlib>

#include "platform/desktop/x11_screen.h"
#include "platform/helper_runner.h"

namespace desktop_test {

// For example 800, 600, 24 gives the screen "800x600x24".
pv::Result<std::unique_ptr<PrivateXvfb>> PrivateXvfb::start(int width, int height, int depth) {
    auto own = std::make_unique<OwnXvfb>(std::to_string(width) + "x" + std::to_string(height) + "x" +
                                         std::to_string(depth));
    if (!own->running()) return pv::Error(own->failure());
    return std::unique_ptr<PrivateXvfb>(new PrivateXvfb(std::move(own)));
}

pv::Status PrivateXvfb::run(const std::string& program, const std::vector<std::string>& args) const {
    platform::HelperCommand cmd;
    cmd.program = program;
    cmd.args = args;
    cmd.env = {{"DISPLAY", display()}};
    auto out = platform::run_helper(cmd, std::chrono::seconds(30));
    if (!out.ok()) return out.error();
    // A tool that runs but exits non-zero is reported with its error output.
    if (out->status != 0) return pv::Error(program + " failed: " + out->stderr);
    return pv::ok();
}

pv::EnvLookup env_of(std::map<std::string, std::string> vars) {
    // The shared map lives as long as any copy of the lookup, so the c_str pointers it hands out
    // stay valid while the lookup does.
    auto held = std::make_shared<std::map<std::string, std::string>>(std::move(vars));
    return [held](const char* name) -> const char* {
        auto it = held->find(name);
        return it == held->end() ? nullptr : it->second.c_str();
    };
}

ColourWindows::ColourWindows(platform::XcbConnection& x, const std::vector<ColourRect>& rects) : x_(x) {
    auto layout = platform::root_layout(x);
    // When the root's pixel layout cannot be read, a default-constructed layout stands in.
    const platform::PixelLayout l = layout.ok() ? *layout : platform::PixelLayout{};
    for (const ColourRect& r : rects) {
        // Each channel that is set adds that channel's whole mask: r and b set, g clear gives
        // red_mask | blue_mask.
        const std::uint32_t pixel =
            (r.r ? l.red_mask : 0) | (r.g ? l.green_mask : 0) | (r.b ? l.blue_mask : 0);
        const xcb_window_t w = xcb_generate_id(x.get());
        // The values follow the mask bits in order: the background pixel, then override-redirect
        // on, so no window manager moves or decorates the windows.
        const std::uint32_t values[] = {pixel, 1};
        xcb_create_window(x.get(), XCB_COPY_FROM_PARENT, w, x.root(), static_cast<std::int16_t>(r.x),
                          static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                          static_cast<std::uint16_t>(r.height), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
        xcb_map_window(x.get(), w);
        windows_.push_back(w);
    }
    // A round trip: the server has mapped and painted them all.
    std::free(xcb_get_input_focus_reply(x.get(), xcb_get_input_focus(x.get()), nullptr));
}

ColourWindows::~ColourWindows() {
    for (xcb_window_t w : windows_) xcb_destroy_window(x_.get(), w);
    // The round trip makes sure the windows are gone before the destructor returns.
    std::free(xcb_get_input_focus_reply(x_.get(), xcb_get_input_focus(x_.get()), nullptr));
}

}  // namespace desktop_test
