// A saved view model's agent list: a generated 20 MB array of 10,000 agents,
// each with choices, a host and a route, read by the text path (straight from
// the text, Agent::visit_seq) and by the live value path (a parsed tree, then
// the value readers). Prints each path's best time of 3 and the peak of heap
// bytes it held above what was held before it started.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>

#include "common/json/reader.h"
#include "model/agents/agent.h"

namespace {

std::atomic<long long> g_live{0};
std::atomic<long long> g_peak{0};

void note(long long delta) {
    long long now = g_live.fetch_add(delta) + delta;
    long long peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
    }
}

}  // namespace

// Every allocation carries its size in front, so the heap in use is known.
void* operator new(std::size_t n) {
    auto* p = static_cast<std::size_t*>(std::malloc(n + sizeof(std::max_align_t)));
    if (!p) throw std::bad_alloc();
    *p = n;
    note(static_cast<long long>(n));
    return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
    if (!p) return;
    auto* base = reinterpret_cast<std::size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
    note(-static_cast<long long>(*base));
    std::free(base);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }

namespace {

std::string agent_json(int i) {
    std::string n = std::to_string(i);
    std::string pad(1280, static_cast<char>('a' + i % 26));
    return R"({"id":"agent-)" + n + R"(","kind":"claude","handle":"h)" + n + R"(","pid":)" +
           std::to_string(1000 + i) + R"(,"tty":"/dev/pts/3","cwd":"/home/user/project-)" + n +
           R"(","project":"project","title":"Working on it","sessionId":"s-)" + n +
           R"(","state":"needs_input","stateSince":1712345678901.5,"lastMessage":")" + pad +
           R"(","question":"Which one?","questionKind":"choice","promptId":"p)" + n +
           R"(","choices":{"questions":[{"question":"Pick","header":"H","multiSelect":false,"options":)"
           R"([{"label":"One","description":"first"},{"label":"Two"}]}],"always":"Always allow"},)"
           R"("busId":null,"sessionMatch":"exact","source":"hook","live":true,)"
           R"("host":{"app":"Terminal","pid":)" +
           std::to_string(500 + i) +
           R"(,"bundlePath":"/usr/bin/term"},)"
           R"("tmux":null,"canReply":true,"route":{"via":"pty","session":"pv-)" +
           n + R"("},"stateSource":"hook","startTime":12345})";
}

template <class F>
void measure(const char* name, F&& run, std::size_t bytes) {
    double best = 1e9;
    long long peak = 0;
    std::size_t count = 0;
    for (int round = 0; round < 3; ++round) {
        long long before = g_live.load();
        g_peak.store(before);
        auto t0 = std::chrono::steady_clock::now();
        count = run();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
        peak = g_peak.load() - before;
    }
    std::printf("%s: %zu agents from %.1f MB in %.1f ms (%.0f MB/s), peak heap %.1f MB\n", name, count,
                bytes / 1e6, best, bytes / 1e3 / best, peak / 1e6);
}

}  // namespace

int main() {
    constexpr int kAgents = 10000;
    std::string text = "[";
    for (int i = 0; i < kAgents; ++i) {
        if (i) text += ",\n";
        text += agent_json(i);
    }
    text += "]";

    measure(
        "text path (straight from the text)",
        [&] {
            auto agents = model::Agent::visit_seq(text);
            if (!agents.ok()) {
                std::fprintf(stderr, "%s\n", agents.error().message.c_str());
                std::exit(1);
            }
            return agents->size();
        },
        text.size());
    measure(
        "live value path (tree, then values)",
        [&] {
            auto tree = pv::json::parse(text);
            if (!tree.ok()) std::exit(1);
            auto agents = model::Agent::deserialize_vec_value(*tree);
            if (!agents.ok()) std::exit(1);
            return agents->size();
        },
        text.size());
    return 0;
}
