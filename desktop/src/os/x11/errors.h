// X errors on the window toolkit's connection caught for the length of a
// scope: a request about a window that vanished fails instead of ending the
// program (Xlib's default). Errors on other connections go to the handler
// that was in place.
//
// Outside such scopes an error is counted and never ends the program either:
// a window of ours destroyed by another program is asked about (its size, its
// drawing) until the window layer notices it is gone.
//
// Threads: the UI thread.
#pragma once

#include <cstdint>

typedef struct _XDisplay Display;

namespace os::x11_errors {

// Installs the handler that counts the errors no Trap catches. The window
// toolkit puts Xlib's handler (which ends the program) back after some of its
// calls, so this is called again after them.
void keep_errors_harmless();
// The errors that handler has counted.
std::uint64_t stray_errors();

class Trap {
public:
    // Waits for the requests sent so far, then catches errors on `display`.
    explicit Trap(Display* display);
    // Waits for the scope's requests, then puts the earlier handler back.
    ~Trap();
    Trap(const Trap&) = delete;
    Trap& operator=(const Trap&) = delete;

    // Whether a request of the scope failed so far (waits for the server).
    bool failed();

private:
    Display* display_;
    int (*previous_)(Display*, void*) = nullptr;
};

}  // namespace os::x11_errors
