// pv_dialog_agent: a stand-in for an agent that asks a permission question
// the way Claude Code does, for the tests of answers typed through `serve`.
// Copied to a file named "claude", it is taken for Claude Code.
//
//   claude <engine> <hook input file> <draw after ms | "never">
//
// Its terminal in raw mode (no echo, so keys show only when it draws them),
// it prints "agent ready", runs "<engine> hook claude" as its child with the
// file as input (the hook event of its question), and then:
//   - after the given ms, draws its dialog ("Do you want to proceed?" and
//     two choices), and only then reads one key, which it shows as
//     "answered: <key>" (a control byte as "<xx>");
//   - with "never", neither draws nor reads anything.
// It then waits until it is killed, or 300 seconds at most, so that a test
// that dies leaves nothing behind for long.
#include <fcntl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr unsigned kLifetimeSeconds = 300;

void say(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        at += static_cast<std::size_t>(n);
    }
}

void raw_terminal() {
    termios t{};
    if (::tcgetattr(STDIN_FILENO, &t) != 0) return;
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON | IEXTEN);
    t.c_iflag &= ~static_cast<tcflag_t>(ICRNL | IXON);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, &t);
}

// Runs "<engine> hook claude" with `input` as its standard input and its
// output dropped; true when it exited with 0.
bool run_hook(const char* engine, const char* input) {
    const pid_t pid = ::fork();
    if (pid < 0) return false;
    if (pid == 0) {
        const int in = ::open(input, O_RDONLY);
        const int null_fd = ::open("/dev/null", O_WRONLY);
        if (in < 0 || null_fd < 0) ::_exit(126);
        ::dup2(in, STDIN_FILENO);
        ::dup2(null_fd, STDOUT_FILENO);
        ::dup2(null_fd, STDERR_FILENO);
        ::execl(engine, "pyrvane-engine", "hook", "claude", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string shown(unsigned char c) {
    if (c >= 0x20) return std::string(1, static_cast<char>(c));
    static const char hex[] = "0123456789abcdef";
    return std::string{'<', hex[c >> 4], hex[c & 15], '>'};
}

}  // namespace

int main(int argc, char** argv) {
    ::alarm(kLifetimeSeconds);
    if (argc != 4) {
        say("usage: claude <engine> <hook input file> <draw after ms | never>\r\n");
        return 2;
    }
    raw_terminal();
    say("agent ready\r\n");
    if (!run_hook(argv[1], argv[2])) say("the hook failed\r\n");
    const std::string draw_after = argv[3];
    if (draw_after != "never") {
        std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(draw_after)));
        say("Do you want to proceed?\r\n> 1. Yes\r\n  2. No\r\n");
        unsigned char key = 0;
        ssize_t n;
        while ((n = ::read(STDIN_FILENO, &key, 1)) < 0 && errno == EINTR) {
        }
        if (n == 1) say("answered: " + shown(key) + "\r\n");
    }
    for (;;) ::pause();
}
