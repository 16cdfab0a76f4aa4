// Reads the state and the history of a 1 MiB and a 200 MiB Claude Code
// transcript, generated into a fresh folder under /tmp and removed at the end.
// Both readers read only the file's tail, so the two sizes should cost about
// the same: one line per reader with both figures.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "history/transcript_history.h"
#include "readers/claude_transcript.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRuns = 100;
constexpr std::uint64_t kSmall = 1ull << 20;    // 1 MiB
constexpr std::uint64_t kLarge = 200ull << 20;  // 200 MiB

// One exchange as Claude Code writes it: a prompt, an answer with a tool
// call, the tool's result and a closing answer (about 2.5 KiB).
std::string exchange(int n) {
    const std::string id = std::to_string(n);
    const std::string stamp = R"("timestamp":"2026-01-02T03:04:05.678Z","sessionId":"5f1c2d3e-bench")";
    const std::string words(600, 'w');
    return R"({"type":"user",)" + stamp + R"(,"message":{"role":"user","content":"Please look at item )" +
           id +
           R"( and fix it"}})"
           "\n"
           R"({"type":"assistant",)" +
           stamp + R"(,"message":{"role":"assistant","content":[{"type":"text","text":"Looking at it: )" +
           words + R"("},{"type":"tool_use","id":"toolu_)" + id +
           R"(","name":"Bash","input":{"command":"npm test","description":"Run the tests"}}],"stop_reason":"tool_use"}})"
           "\n"
           R"({"type":"user",)" +
           stamp + R"(,"message":{"role":"user","content":[{"type":"tool_result","tool_use_id":"toolu_)" +
           id + R"(","content":")" + words +
           R"("}]}})"
           "\n"
           R"({"type":"assistant",)" +
           stamp + R"(,"message":{"role":"assistant","content":[{"type":"text","text":"Fixed item )" + id +
           ". " + words +
           R"("}],"stop_reason":"end_turn"}})"
           "\n";
}

// Writes exchanges until the file holds at least `size` bytes.
void write_transcript(const fs::path& file, std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    std::uint64_t written = 0;
    for (int n = 0; written < size; ++n) {
        const std::string block = exchange(n);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
}

template <class F>
double ms_per_run(F&& read) {
    read();  // once to warm the page cache and the allocator
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) read();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kRuns;
}

}  // namespace

int main() {
    std::string templ = "/tmp/pv-bench-transcript-XXXXXX";
    if (mkdtemp(templ.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = templ;
    const fs::path small = dir / "small.jsonl";
    const fs::path large = dir / "large.jsonl";
    write_transcript(small, kSmall);
    write_transcript(large, kLarge);

    std::uint64_t check = 0;  // uses every result so no read is optimised away
    const auto state = [&](const fs::path& f) {
        return ms_per_run([&] {
            const auto st = readers::claude_transcript(f, 0);
            check += st.since.value_or(0) + (st.last_message ? st.last_message->size() : 0);
        });
    };
    const auto turns = [&](const fs::path& f) {
        return ms_per_run([&] { check += history::claude_lines(f).size(); });
    };
    const double state_small = state(small), state_large = state(large);
    const double turns_small = turns(small), turns_large = turns(large);

    std::printf("claude_transcript state: 1 MiB %.3f ms/run, 200 MiB %.3f ms/run (%d runs each)\n",
                state_small, state_large, kRuns);
    std::printf(
        "claude_lines history: 1 MiB %.3f ms/run, 200 MiB %.3f ms/run (%d runs each, checksum %llu)\n",
        turns_small, turns_large, kRuns, static_cast<unsigned long long>(check));

    std::error_code ec;
    fs::remove_all(dir, ec);
    return 0;
}
