// Replays a 16 MiB Gemini CLI chat and reads the status of a pi session file
// from its 512 KiB tail, both generated into a fresh folder under /tmp and
// removed at the end. One line with both figures.
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "readers/gemini_chat.h"
#include "readers/pi_session.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kGeminiRuns = 10;
constexpr int kPiRuns = 200;
constexpr std::uint64_t kGeminiSize = 16ull << 20;  // 16 MiB
constexpr std::uint64_t kPiSize = 4ull << 20;       // 4 MiB, of which the tail is read

const std::string kStamp = R"("timestamp":"2026-01-02T03:04:05.678Z")";
const std::string kWords(600, 'w');

// One Gemini exchange: a prompt, an answer with a tool call written twice (the
// second record replaces the first in place), and the final answer.
std::string gemini_exchange(int n) {
    const std::string id = std::to_string(n);
    return R"({"id":"u)" + id + R"(","type":"user",)" + kStamp + R"(,"content":[{"text":"Please fix item )" +
           id +
           R"("}]})"
           "\n"
           R"({"id":"g)" +
           id + R"(","type":"gemini",)" + kStamp +
           R"(,"content":"Looking",)"
           R"("toolCalls":[{"name":"run_shell_command","args":{"command":"make test"}}]})"
           "\n"
           R"({"id":"g)" +
           id + R"(","type":"gemini",)" + kStamp + R"(,"content":"Looking: )" + kWords +
           R"(","toolCalls":[{"name":"run_shell_command","args":{"command":"make test"},"status":"success"}]})"
           "\n"
           R"({"id":"f)" +
           id + R"(","type":"gemini",)" + kStamp + R"(,"content":"Fixed item )" + id + ". " + kWords +
           R"("})"
           "\n";
}

// One pi exchange: a prompt, a tool call, its result and the answer.
std::string pi_exchange(int n) {
    const std::string id = std::to_string(n);
    return R"({"type":"message",)" + kStamp + R"(,"message":{"role":"user","content":"Please fix item )" +
           id +
           R"("}})"
           "\n"
           R"({"type":"message",)" +
           kStamp +
           R"(,"message":{"role":"assistant","content":[{"type":"text","text":"Looking"},)"
           R"({"type":"toolCall","name":"bash","arguments":{"command":"make test"}}]}})"
           "\n"
           R"({"type":"message",)" +
           kStamp + R"(,"message":{"role":"toolResult","content":")" + kWords +
           R"("}})"
           "\n"
           R"({"type":"message",)" +
           kStamp + R"(,"message":{"role":"assistant","content":[{"type":"text","text":"Fixed item )" + id +
           ". " + kWords +
           R"("}]}})"
           "\n";
}

// Writes the header and exchanges until the file holds at least `size` bytes.
void write_file(const fs::path& file, const std::string& header, std::string (*exchange)(int),
                std::uint64_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << header;
    std::uint64_t written = header.size();
    for (int n = 0; written < size; ++n) {
        const std::string block = exchange(n);
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
        written += block.size();
    }
}

double ms_per_run(Clock::duration d, int runs) {
    return std::chrono::duration<double, std::milli>(d).count() / runs;
}

}  // namespace

int main() {
    std::string templ = (fs::temp_directory_path() / "pv-bench-readers-XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) return 1;
    const fs::path dir = templ;
    const fs::path chat = dir / "chat.jsonl";
    const fs::path session = dir / "session.jsonl";
    write_file(chat,
               R"({"sessionId":"bench","projectHash":"h"})"
               "\n",
               gemini_exchange, kGeminiSize);
    write_file(session,
               R"({"type":"session","id":"bench"})"
               "\n",
               pi_exchange, kPiSize);

    std::size_t messages = 0;
    auto t0 = Clock::now();
    for (int i = 0; i < kGeminiRuns; ++i) messages += readers::gemini_chat_lines(chat).size();
    const double gemini_ms = ms_per_run(Clock::now() - t0, kGeminiRuns);

    std::size_t waiting = 0;
    t0 = Clock::now();
    for (int i = 0; i < kPiRuns; ++i)
        waiting += readers::pi_session_status(session, 0).state == model::AgentState::Waiting ? 1 : 0;
    const double pi_ms = ms_per_run(Clock::now() - t0, kPiRuns);

    std::error_code ec;
    fs::remove_all(dir, ec);
    std::printf(
        "readers: gemini chat 16 MiB replay (%zu messages) %.2f ms/run; pi status 512 KiB tail "
        "(%zu/%d waiting) %.3f ms/run\n",
        messages / kGeminiRuns, gemini_ms, waiting, kPiRuns, pi_ms);
    return messages > 0 && waiting == kPiRuns ? 0 : 1;
}
