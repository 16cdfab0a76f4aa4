// An X server of one test's own: Xvfb on a display number it picks itself,
// stopped when the test ends. For the tests that change what a shared
// display would share: the pointer, the root's properties, a window manager.
#pragma once

#include <sys/types.h>

#include <string>

namespace desktop_test {

class PrivateXvfb {
public:
    // Starts Xvfb with one screen of `size` ("1280x1024x24") and waits (up
    // to 10 s) until it takes connections.
    explicit PrivateXvfb(const std::string& size = "1280x1024x24");
    ~PrivateXvfb();
    PrivateXvfb(const PrivateXvfb&) = delete;
    PrivateXvfb& operator=(const PrivateXvfb&) = delete;

    bool running() const { return pid_ > 0; }
    // The display name (":N"); empty when the server did not start.
    const std::string& display() const { return display_; }
    // Why the server did not start.
    const std::string& failure() const { return failure_; }

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

}  // namespace desktop_test
