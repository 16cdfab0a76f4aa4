// The frames of the desktop while an Ask question with six 12-megapixel
// JPEGs is sent: the pictures are decoded, shrunk and encoded on a worker,
// so the UI thread's frames go on. Reports the longest frame (the one that
// applies the ask included) and, for comparison, how long the same
// preparation holds the thread that runs it. A headless App with scripted
// engine and backends, as the App tests build it.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <thread>

#include "app/app_support.h"
#include "app/fake_backends.h"
#include "app/images/ask_pictures.h"
#include "bench_pictures.h"
#include "ui/assets/picture_codec.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

using bench::photo;

}  // namespace

int main() {
    app_test::Harness h;
    auto fake = std::make_shared<app_test::FakeBackends>();
    h.backends = fake;
    auto a = h.make();
    a->model.prefs.computer_use = false;
    a->handle_engine_event(app_test::hello());
    a->update();
    a->account_session = os::AccountSession{"token", {}, "bench@example.com"};

    std::vector<fs::path> jpegs;
    for (unsigned i = 0; i < 6; ++i) {
        const auto bytes = *assets::encode_jpeg(photo(4000, 3000, 10 + i), 90);
        jpegs.push_back(h.dir.path / ("photo-" + std::to_string(i) + ".jpg"));
        std::ofstream(jpegs.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }

    auto t = Clock::now();
    if (!images::prepare_for_ask(jpegs)) {
        std::fprintf(stderr, "bench_ask_frames: the pictures didn't prepare\n");
        return 1;
    }
    const double held_ms = ms_since(t);

    for (const auto& path : jpegs) a->model.assistant.attachments.push_back(path.string());
    a->inputs.assistant = "What do these show?";
    a->actions.push_back(app::Action::AskAssistant{});
    double longest = 0;
    int frames = 0;
    const auto start = Clock::now();
    while (a->model.assistant.turns.empty() || a->model.assistant.asking) {
        if (ms_since(start) > 120'000) {
            std::fprintf(stderr, "bench_ask_frames: the ask didn't end\n");
            return 1;
        }
        t = Clock::now();
        a->update();
        longest = std::max(longest, ms_since(t));
        ++frames;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    std::printf(
        "six 12-megapixel JPEGs for an Ask question: longest frame %.2f ms over %d frames in %.0f ms; "
        "the preparation alone holds its thread %.0f ms\n",
        longest, frames, ms_since(start), held_ms);
    return 0;
}
