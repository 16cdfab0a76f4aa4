// A private X server for one test: Xvfb on a display number it picks itself,
// stopped when the test ends.
#pragma once

#include <sys/types.h>

#include <string>

namespace testing_support {

class Xvfb {
public:
    // Starts Xvfb and waits (up to 10 s) until it takes connections.
    Xvfb();
    // Stops the server and collects it.
    ~Xvfb();
    Xvfb(const Xvfb&) = delete;
    Xvfb& operator=(const Xvfb&) = delete;

    bool running() const { return pid_ > 0; }
    // The display name (":N"); empty when the server did not start.
    const std::string& display() const { return display_; }
    // Why the server did not start.
    const std::string& failure() const { return failure_; }

    // Stops the server now (its display name stays, unreachable).
    void stop();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string failure_;
};

}  // namespace testing_support
