// Times model::Request::from_line over one `reply` line whose text is 1 MiB,
// the largest line the desktop sends in practice (a pasted reply).
#include <chrono>
#include <cstdio>
#include <string>
#include <variant>

#include "model/request.h"

namespace {

constexpr int kRuns = 200;
constexpr std::size_t kTextBytes = 1 << 20;  // 1 MiB

// A reply text with the escapes a pasted reply carries: quotes, line feeds,
// tabs and non-ASCII characters among plain words.
std::string reply_text_json() {
    const std::string chunk = R"(Fix the \"build\" step:\n\tcargo test -- --nocapture # zoë → ok )";
    std::string out;
    out.reserve(kTextBytes + chunk.size());
    while (out.size() < kTextBytes) out += chunk;
    return out;
}

}  // namespace

int main() {
    const std::string line = R"({"type":"reply","requestId":"shell-1","agentId":"claude:1234","text":")" +
                             reply_text_json() + R"("})";
    std::size_t text_bytes = 0;  // read back, so the work is used
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        auto r = model::Request::from_line(line);
        if (!r.ok()) {
            std::fprintf(stderr, "bench_request: %s\n", r.error().message.c_str());
            return 1;
        }
        text_bytes += std::get<model::Request::Reply>(r->v).text.size();
    }
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const double ms_per_run = ms / kRuns;
    const double mb_per_s = static_cast<double>(line.size()) / 1e6 / (ms_per_run / 1e3);
    std::printf("request: reply line of %zu bytes, %d runs, %.3f ms/run, %.0f MB/s (%zu text bytes)\n",
                line.size(), kRuns, ms_per_run, mb_per_s, text_bytes);
    return 0;
}
