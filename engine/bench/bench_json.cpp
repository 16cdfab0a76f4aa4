// Times pv::json::parse over one request line of about 1 MiB: a `reply` whose
// text mixes plain ASCII, escapes (line feeds, quotes, tabs, \u forms and a
// surrogate pair) and raw UTF-8, as a long pasted reply would. 200 runs.
#include <chrono>
#include <cstdio>
#include <string>

#include "common/json/reader.h"

namespace {

constexpr int kRuns = 200;
constexpr std::size_t kTextBytes = 1 << 20;  // the "text" value, escaped, about 1 MiB

// One stretch of the reply text as it stands in the line (already escaped).
constexpr const char* kChunk =
    "The build failed in step 3:\\n  error: \\\"pv::json\\\" not found\\n"
    "\\tretrying with caf\\u00e9 mode \\u2014 see \xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e notes "
    "and the r\xc3\xa9sum\xc3\xa9 \xf0\x9f\x98\x80 \\ud83d\\ude00 at C:\\\\temp\\/out; ";

std::string request_line() {
    std::string text;
    while (text.size() < kTextBytes) text += kChunk;
    return R"({"type":"reply","requestId":"shell-42","agentId":"a1f3","text":")" + text + "\"}";
}

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    const std::string line = request_line();

    std::size_t text_bytes = 0;  // summed over runs, so no run can be skipped
    int failed = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kRuns; ++i) {
        auto v = pv::json::parse(line);
        if (!v.ok()) {
            ++failed;
            continue;
        }
        const auto* text = v->find("text");
        text_bytes += text != nullptr ? text->as_string().size() : 0;
    }
    const auto elapsed = Clock::now() - start;

    const double ms_per_run = std::chrono::duration<double, std::milli>(elapsed).count() / kRuns;
    const double mb_per_s = static_cast<double>(line.size()) / (ms_per_run / 1000.0) / 1e6;
    std::printf("parse: %.0f MiB line, %d runs, %.2f ms/run (%.0f MB/s, %zu text bytes, %d failed)\n",
                static_cast<double>(line.size()) / (1 << 20), kRuns, ms_per_run, mb_per_s, text_bytes / kRuns,
                failed);
    return failed == 0 ? 0 : 1;
}
