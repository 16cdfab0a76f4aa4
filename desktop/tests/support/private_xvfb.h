// An Xvfb of the test's own, for the tests that change the display's state
// (monitors, the pointer, the root's properties) or need a screen of a given
// size and depth: the tests share no display they did not start. The server
// keeps its state between clients (-noreset) and ends with the object.
#pragma once

#include <sys/types.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/folders.h"
#include "common/result.h"
#include "platform/desktop/xcb_connection.h"
#include "support/own_xvfb.h"

namespace desktop_test {

class PrivateXvfb {
public:
    // Starts `Xvfb -screen 0 <width>x<height>x<depth>` and waits (with a
    // deadline) until it names its display.
    static pv::Result<std::unique_ptr<PrivateXvfb>> start(int width, int height, int depth);

    // ":N".
    const std::string& display() const { return own_->display(); }

    // Runs an X tool (xrandr, xdotool) on this display; its error output on failure.
    pv::Status run(const std::string& program, const std::vector<std::string>& args) const;

private:
    explicit PrivateXvfb(std::unique_ptr<OwnXvfb> own) : own_(std::move(own)) {}
    std::unique_ptr<OwnXvfb> own_;
};

// An environment of exactly these variables.
pv::EnvLookup env_of(std::map<std::string, std::string> vars);

// Top-level windows filled with one colour each (their background), mapped
// and drawn when the constructor returns. Channels are 0 or 255, so that
// every depth shows them exactly.
struct ColourRect {
    int x, y, width, height;
    std::uint8_t r, g, b;
};
class ColourWindows {
public:
    ColourWindows(platform::XcbConnection& x, const std::vector<ColourRect>& rects);
    ~ColourWindows();
    ColourWindows(const ColourWindows&) = delete;
    ColourWindows& operator=(const ColourWindows&) = delete;

private:
    platform::XcbConnection& x_;
    std::vector<xcb_window_t> windows_;
};

}  // namespace desktop_test
