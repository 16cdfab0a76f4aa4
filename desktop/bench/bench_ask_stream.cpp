// The ask client's event stream: a loopback service streams 4 MiB of
// one-character deltas in 64 KiB chunks. Prints the parse time of the whole
// stream fed straight to the parser (best of 5), and, over HTTP, the delay
// from the first byte sent to the first text piece delivered, which must
// come before the stream ends.
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "vesmark_ai/client.h"

namespace {

using Clock = std::chrono::steady_clock;

std::string make_stream() {
    const std::string line = "data: {\"type\":\"delta\",\"text\":\"x\"}\n";
    const std::string done = "data: {\"type\":\"done\"}\n";
    std::string s;
    // Delta lines are added only while they fit under kStreamLimit with room left for the closing
    // done line, so the whole stream stays within the client's limit.
    const std::size_t limit = vesmark_ai::kStreamLimit - done.size();
    while (s.size() + line.size() <= limit) s += line;
    return s + done;
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

int main() {
    const std::string stream = make_stream();
    // Each delta line is 34 bytes and the single done line is 22, so integer division counts
    // exactly the delta lines.
    const std::size_t deltas = stream.size() / 34;

    // The parser alone, fed in 8 KiB reads.
    double best = 1e9;
    // Five rounds, keeping the fastest, so one slow run from scheduling noise does not set the
    // figure.
    for (int round = 0; round < 5; ++round) {
        std::size_t texts = 0;
        vesmark_ai::EventStream parser(nullptr, [&](const vesmark_ai::AskEvent&) {
            ++texts;
            return vesmark_ai::Flow::Continue;
        });
        const auto start = Clock::now();
        for (std::size_t at = 0; at < stream.size(); at += 8192)
            parser.feed(std::string_view(stream).substr(at, 8192));
        parser.finish();
        best = std::min(best, ms(Clock::now() - start));
        // A set outcome, or fewer events than delta lines, means the parser stopped early or
        // dropped events.
        if (parser.outcome() || texts < deltas) {
            std::printf("ask stream: the parser failed\n");
            return 1;
        }
    }

    // Over HTTP.
    std::atomic<Clock::time_point::rep> first_sent{0}, last_sent{0};
    httplib::Server server;
    server.Post("/api/pyrvane/ask", [&](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/event-stream", [&](std::size_t, httplib::DataSink& sink) {
            constexpr std::size_t kChunk = 64 * 1024;
            for (std::size_t at = 0; at < stream.size(); at += kChunk) {
                // Stamped just before the first chunk goes out, so the first-text delay is
                // measured from the first byte sent.
                if (at == 0) first_sent = Clock::now().time_since_epoch().count();
                const std::size_t n = std::min(kChunk, stream.size() - at);
                if (!sink.write(stream.data() + at, n)) return false;
            }
            last_sent = Clock::now().time_since_epoch().count();
            sink.done();
            return true;
        });
    });
    // Binds a free loopback port first, so the port is known before the listening thread starts;
    // the spin below keeps the ask from racing the server's start.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::yield();

    Clock::time_point first_text{};
    std::size_t texts = 0;
    vesmark_ai::AskRequest request;
    request.question = "bench";
    const auto start = Clock::now();
    auto failure = vesmark_ai::ask(
        request, "bench-token", std::nullopt,
        [&](const vesmark_ai::AskEvent&) {
            // Only the first event's arrival time matters; later ones just add to the count.
            if (texts++ == 0) first_text = Clock::now();
            return vesmark_ai::Flow::Continue;
        },
        vesmark_ai::AskOptions{"http://127.0.0.1:" + std::to_string(port)});
    const auto total = Clock::now() - start;
    server.stop();
    serving.join();
    if (failure) {
        std::printf("ask stream: the ask failed: %s\n", failure->display().c_str());
        return 1;
    }
    const Clock::time_point sent(Clock::duration(first_sent.load()));
    const Clock::time_point ended(Clock::duration(last_sent.load()));
    std::printf(
        "ask stream: %zu deltas (4 MiB), parse %.1f ms, over loopback %.1f ms, first text %.2f ms after the "
        "first byte, %s the stream ended\n",
        texts, best, ms(total), ms(first_text - sent), first_text < ended ? "before" : "NOT before");
    // Fails unless the first text arrived before the server wrote its last chunk, which shows
    // events are delivered while the stream is still arriving.
    return first_text < ended ? 0 : 1;
}
