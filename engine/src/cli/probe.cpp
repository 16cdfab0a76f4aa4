// `probe [kind] [folder] [start]`: what one agent kind's session reader finds
// for a folder: the session file, the status read from it and the last turns
// of its history. A diagnostic for people; it always succeeds.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/subcommand.h"
#include "model/time.h"
#include "readers/gemini_chat.h"
#include "readers/opencode.h"
#include "readers/pi_session.h"

namespace cli {

namespace {

// Turns printed, the newest, and characters kept of each.
constexpr std::size_t kTurnsShown = 6;
constexpr std::size_t kTurnChars = 100;

// A start time in whole Unix seconds: an optional "+" and digits only; any
// other word, or a number past 64 bits, gives 0.
std::uint64_t parse_start(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return 0;
    std::uint64_t n = 0;
    for (const char c : word) {
        if (c < '0' || c > '9') return 0;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        if (n > (UINT64_MAX - digit) / 10) return 0;
        n = n * 10 + digit;
    }
    return n;
}

std::string_view role_name(model::Role role) {
    switch (role) {
        case model::Role::User: return "User";
        case model::Role::Agent: return "Agent";
        case model::Role::Tool: return "Tool";
    }
    return "Agent";
}

void print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void print_file(const std::optional<readers::SessionFile>& file) {
    print("file: " + (file ? file->path.string() : std::string("none")) + "\n");
}

// What one reader found, however it was found.
struct Found {
    std::optional<model::SessionStatus> status;  // none when there is no session
    std::vector<model::ChatMessage> turns;       // its history, oldest first
};

Found probe_file(const std::optional<readers::SessionFile>& file,
                 model::SessionStatus (*status)(const std::filesystem::path&, std::uint64_t),
                 std::vector<model::ChatMessage> (*history)(const std::filesystem::path&)) {
    print_file(file);
    if (!file) return {};
    return Found{status(file->path, 0), history(file->path)};
}

pv::Result<int> run(const Args& args) {
    const std::string_view kind = word(args, 2);
    const std::string folder = args.size() >= 3 ? args[2] : std::string(".");
    const std::uint64_t start = args.size() >= 4 ? parse_start(args[3]) : 0;

    Found found;
    if (kind == "gemini") {
        found = probe_file(readers::latest_gemini_chat(folder, start), readers::gemini_session_status,
                           readers::gemini_history);
    } else if (kind == "opencode") {
        found =
            Found{readers::opencode_session_status(folder, start), readers::opencode_history(folder, start)};
    } else {
        const bool harness = kind == "vesmark";
        found = probe_file(readers::latest_pi_session(folder, start, harness), readers::pi_session_status,
                           readers::pi_history);
    }

    print((found.status ? found.status->describe_lines() : std::string("no session")) + "\n");
    const std::size_t first = found.turns.size() > kTurnsShown ? found.turns.size() - kTurnsShown : 0;
    for (std::size_t i = first; i < found.turns.size(); ++i) {
        std::string text = found.turns[i].text;
        for (char& c : text)
            if (c == '\n') c = ' ';
        print(std::string(role_name(found.turns[i].role)) + ": " + model::clip_chars(text, kTurnChars) +
              "\n");
    }
    return 0;
}

}  // namespace

extern const Subcommand kProbe = {.name = "probe", .run = run};

}  // namespace cli
