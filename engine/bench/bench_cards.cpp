// The cards service under load, through the real card pipe and store in a
// temporary support folder:
//   1. 20 unanswered waits held for N seconds (default 30): total CPU time;
//   2. the time from an answer to the return of the wait on that card;
//   3. 1,000 sequential status round trips;
//   4. open_launches over 300 open launches of 30 cards each.
// Usage: bench_cards [seconds of step 1]
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cards/card_store.h"
#include "cards/cards_list.h"
#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "cards/service.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using pv::json::Sorted;

// Puts n, zero-padded to 12 digits, in the last group of a UUID-shaped id: n = 1000 gives
// "00000000-0000-4000-8000-000000001000". The 36 characters and the terminating NUL fill the
// 37-byte buffer.
std::string op_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// User plus system CPU time of the whole process, so the service's work done in this process
// counts too.
double cpu_seconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
    // atoi gives 0 for text that isn't a number, so step 1 then holds for no time.
    const int hold_seconds = argc > 1 ? std::atoi(argv[1]) : 30;
    const fs::path dir = fs::temp_directory_path() / ("pv-bench-cards-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path sockets = dir / "s";
    auto opened = cards::open_service(dir, sockets, cards::ipc::pipe_name(dir));
    if (!opened.ok()) {
        std::fprintf(stderr, "bench_cards: %s\n", opened.error().full_text().c_str());
        return 1;
    }
    cards::CardStore& store = **opened;
    // The socket path is built from the same folder and pipe name the service was opened with, so
    // requests reach it.
    const fs::path socket = platform::socket_path(sockets, cards::ipc::pipe_name(dir));
    auto cmd = cards::admit_launch_in(store, dir, "/bin/engine", model::AgentKind::Claude, "/w", "bench",
                                      std::nullopt);
    const std::string launch = cmd->launch_id;
    const std::string key = *cards::read_launch_key(dir, launch);
    // Every request made through send carries the main launch and its key.
    auto send = [&](Sorted req) {
        req["launch"] = launch;
        req["key"] = key;
        return cards::ipc::send_request(req, socket);
    };
    auto ask = [&](int n) {
        Sorted req = {{"op", "ask"}, {"operationId", op_id(n)}, {"question", "Q"}};
        return send(req).ok();
    };

    // 1. Unanswered waits: 4 cards may wait per launch, so 5 launches of 4.
    std::vector<std::pair<std::string, std::string>> waiters;  // (launch, key) per card
    std::vector<std::string> wait_cards;
    // Five launches of four asks give the 20 cards, with ids from op_id(100) to op_id(119); for
    // example l = 2, i = 3 gives n = 111.
    for (int l = 0; l < 5; ++l) {
        auto c = cards::admit_launch_in(store, dir, "/bin/engine", model::AgentKind::Codex, "/w", "w",
                                        std::nullopt);
        const std::string k = *cards::read_launch_key(dir, c->launch_id);
        for (int i = 0; i < 4; ++i) {
            const int n = 100 + l * 4 + i;
            // These asks carry their own launch and key, because send would attach the main
            // launch.
            Sorted req = {{"op", "ask"},
                          {"operationId", op_id(n)},
                          {"question", "Q"},
                          {"launch", c->launch_id},
                          {"key", k}};
            (void)cards::ipc::send_request(req, socket);
            waiters.emplace_back(c->launch_id, k);
            wait_cards.push_back(op_id(n));
        }
    }
    // CPU is counted from here, so the setup above is left out.
    const double cpu0 = cpu_seconds();
    const auto stop_at = Clock::now() + std::chrono::seconds(hold_seconds);
    std::atomic<long> waits{0};
    std::vector<std::thread> threads;
    // One thread per card sends wait after wait until stop_at; every return, whatever its result,
    // is counted in the shared atomic.
    for (std::size_t i = 0; i < waiters.size(); ++i) {
        threads.emplace_back([&, i] {
            while (Clock::now() < stop_at) {
                Sorted req = {{"op", "wait"},
                              {"card", wait_cards[i]},
                              {"launch", waiters[i].first},
                              {"key", waiters[i].second}};
                (void)cards::ipc::send_request(req, socket);
                ++waits;
            }
        });
    }
    for (auto& t : threads) t.join();
    const double cpu = cpu_seconds() - cpu0;

    // 2. Answer to wait latency.
    std::vector<double> latencies, wake_latencies;
    // Twenty rounds on cards op_id(1000) to op_id(1019) of the main launch.
    for (int i = 0; i < 20; ++i) {
        const int n = 1000 + i;
        if (!ask(n)) return 1;
        std::atomic<bool> returned{false};
        Clock::time_point answered_at, stored_at;
        Clock::time_point returned_at;
        std::thread waiter([&] {
            Sorted req = {{"op", "wait"}, {"card", op_id(n)}};
            (void)send(req);
            returned_at = Clock::now();
            returned = true;
        });
        // The 50 ms pause gives the wait time to reach the service before the answer, but does not
        // guarantee it.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        model::CardAnswer answer;
        answer.text = "ok";
        answered_at = Clock::now();
        (void)cards::answer_card(store, op_id(n), 1, answer, "app");
        stored_at = Clock::now();
        waiter.join();
        // The first latency starts before answer_card is called, the second after it returned.
        latencies.push_back(std::chrono::duration<double, std::milli>(returned_at - answered_at).count());
        wake_latencies.push_back(std::chrono::duration<double, std::milli>(returned_at - stored_at).count());
        Sorted ack = {{"op", "ack"}, {"card", op_id(n)}};
        (void)send(ack);
    }
    // Sorted so index size/2 gives the median and back() the largest value.
    std::sort(latencies.begin(), latencies.end());
    std::sort(wake_latencies.begin(), wake_latencies.end());

    // 3. Status round trips.
    const auto t3 = Clock::now();
    // The round trips run one after another on the main launch; any failed one ends the bench with
    // 1.
    for (int i = 0; i < 1000; ++i) {
        Sorted req = {{"op", "status"}, {"text", "step " + std::to_string(i)}};
        if (!send(req).ok()) return 1;
    }
    const double status_ms = ms_since(t3);

    // 4. open_launches over 300 open launches of 30 cards.
    {
        // Rows go straight into the database under the store's lock in one transaction, with a
        // one-byte key and rising created values.
        auto [lock, db] = store.lock();
        (void)db.exec("BEGIN");
        // 300 launches of 30 cards make 9,000 cards, with ids from op_id(600000) to op_id(608999),
        // apart from the launch ids op_id(500000) to op_id(500299).
        for (int l = 0; l < 300; ++l) {
            auto ins = db.prepare(
                "INSERT INTO launches(id, key, kind, cwd, title, created) VALUES(?1, x'00', 'claude', '/w', "
                "'t', ?2)");
            const std::string id = op_id(500000 + l);
            ins->bind(1, std::string_view(id)).bind(2, static_cast<std::int64_t>(l));
            (void)ins->run();
            for (int c = 0; c < 30; ++c) {
                auto card = db.prepare(
                    "INSERT INTO cards(id, launch, kind, body, state, created) VALUES(?1, ?2, 'ask', "
                    "'{\"details\":null,\"options\":[\"a\",\"b\"],\"question\":\"Which one?\"}', "
                    "'delivered', ?3)");
                const std::string cid = op_id(600000 + l * 30 + c);
                card->bind(1, std::string_view(cid))
                    .bind(2, std::string_view(id))
                    .bind(3, static_cast<std::int64_t>(c));
                (void)card->run();
            }
        }
        (void)db.exec("COMMIT");
    }
    const int kLists = 10;
    std::size_t bytes = 0;
    const auto t4 = Clock::now();
    // Both the time and the byte count are summed over the ten lists and then divided, giving the
    // average per call.
    for (int i = 0; i < kLists; ++i) bytes += pv::json::compact(cards::open_launches(store)).size();
    const double list_ms = ms_since(t4) / kLists;

    std::printf(
        "bench_cards: 20 waits for %d s: %.3f s CPU (%ld wait replies); answer->wait median %.2f ms, max "
        "%.2f ms (after the answer's commit: median %.2f ms); "
        "1000 status round trips %.1f ms (%.3f ms each); open_launches 300x30 %.1f ms (%zu bytes)\n",
        hold_seconds, cpu, waits.load(), latencies[latencies.size() / 2], latencies.back(),
        wake_latencies[wake_latencies.size() / 2], status_ms, status_ms / 1000, list_ms, bytes / kLists);
    std::error_code ec;
    fs::remove_all(dir, ec);
    // stdout is flushed first because _Exit ends the process without flushing streams, running
    // destructors or atexit handlers.
    std::fflush(stdout);
    std::_Exit(0);
}
