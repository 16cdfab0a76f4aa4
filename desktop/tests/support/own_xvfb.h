// A private X server for one test: Xvfb on a display number it picks itself,
// stopped when the test ends. For tests that change what the whole display
// shares (a selection's owner, monitors, the root's properties), which the
// display the other tests share must not see.
#pragma once

#include <sys/types.h>

#include <string>

namespace desktop_test {

class OwnXvfb {
public:
    // Starts Xvfb with one screen of `size` ("1280x1024x24") and waits (up
    // to 30 s) until it reports its display.
    explicit OwnXvfb(const std::string& size = "1280x1024x24");
    // Stops the server and collects it.
    ~OwnXvfb();
    OwnXvfb(const OwnXvfb&) = delete;
    OwnXvfb& operator=(const OwnXvfb&) = delete;

    bool running() const { return !display_.empty(); }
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
