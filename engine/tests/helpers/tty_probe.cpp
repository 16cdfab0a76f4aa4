// pv_tty_probe: a small program for hosted sessions in tests. On its terminal
// it prints "probe-ready", then "size:<rows>x<cols>" after each change of the
// terminal's size (SIGWINCH), and "got:<line>" for each line typed (a control
// byte shown as "<xx>", two lower-case hex digits). The line
// "quit" ends it; so does its input's end, and 300 seconds at most, so that a
// test that dies leaves nothing behind for long.
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

namespace {

constexpr unsigned kLifetimeSeconds = 300;

volatile sig_atomic_t g_resized = 0;

void on_winch(int) { g_resized = 1; }

void say(const std::string& line) {
    std::string text = line + "\n";
    ssize_t n = ::write(STDOUT_FILENO, text.data(), text.size());
    (void)n;
}

void say_size() {
    winsize ws{};
    if (::ioctl(STDIN_FILENO, TIOCGWINSZ, &ws) == 0)
        say("size:" + std::to_string(ws.ws_row) + "x" + std::to_string(ws.ws_col));
}

}  // namespace

int main() {
    ::alarm(kLifetimeSeconds);
    struct sigaction sa {};
    sa.sa_handler = on_winch;
    ::sigemptyset(&sa.sa_mask);
    ::sigaction(SIGWINCH, &sa, nullptr);  // no SA_RESTART: a read returns EINTR
    say("probe-ready");

    std::string line;
    char buf[256];
    for (;;) {
        if (g_resized) {
            g_resized = 0;
            say_size();
        }
        ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return 0;
        for (ssize_t i = 0; i < n; ++i) {
            if (buf[i] == '\r' || buf[i] == '\n') {
                if (line == "quit") return 0;
                say("got:" + line);
                line.clear();
            } else if (static_cast<unsigned char>(buf[i]) < 0x20) {
                static const char hex[] = "0123456789abcdef";
                const auto b = static_cast<unsigned char>(buf[i]);
                line += '<';
                line += hex[b >> 4];
                line += hex[b & 15];
                line += '>';
            } else {
                line += buf[i];
            }
        }
    }
}
