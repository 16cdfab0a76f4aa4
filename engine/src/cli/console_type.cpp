// console-type <pid> <start> <"codex" or ""> <"text" or "key"> <payload>:
// typing into an agent's console from a separate process. The words are
// read and checked as everywhere, and the agent must still run with the
// given start; then the helper would attach to the agent's console, which
// Linux does not allow for another program's terminal, so it ends there with
// "couldn't reach the agent's console" (exit 1) and types nothing.
//
// Exit codes: 0 when everything was written, 3 with the bare sentence on
// standard error when some input may have gone in, 1 ("Error: ...") when
// nothing was typed.
#include <cstdint>
#include <optional>
#include <string>

#include "cli/subcommand.h"
#include "platform/process_info.h"

namespace cli {

namespace {

// An unsigned decimal with an optional leading "+"; anything else reads 0.
std::uint64_t read_number(std::string_view word) {
    if (!word.empty() && word[0] == '+') word.remove_prefix(1);
    if (word.empty()) return 0;
    std::uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') return 0;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

// The number of Unicode characters of a UTF-8 text (continuation bytes not counted).
std::size_t char_count(std::string_view text) {
    std::size_t n = 0;
    for (unsigned char c : text)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The mode and payload name something to type.
bool has_something_to_type(std::string_view mode, std::string_view payload) {
    if (mode == "text") return true;
    if (mode != "key") return false;
    return payload == "tab" || payload == "escape" || char_count(payload) == 1;
}

}  // namespace

static pv::Result<int> run(const Args& args) {
    const auto pid = static_cast<std::uint32_t>(read_number(word(args, 2)));
    const std::uint64_t start = read_number(word(args, 3));
    if (args.size() < 5 || !has_something_to_type(word(args, 5), word(args, 6)))
        return pv::Error("nothing to type");
    const auto process = platform::process_info(pid);
    if (!process || process->start != start) return pv::Error("the agent has exited");
    // Attaching to another program's terminal to write its input is not
    // possible here; nothing has been typed.
    return pv::Error("couldn't reach the agent's console");
}

extern const Subcommand kConsoleType = {.name = "console-type", .run = run};

}  // namespace cli
