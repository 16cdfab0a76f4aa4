// The cost of two picture operations. store_png of a 6000 x 4000 picture is
// what a large pasted or dropped picture costs on its worker thread (scaling
// to 2400 x 1600, PNG encoding, the write). prepare_for_ask with six
// 12-megapixel JPEGs runs on the UI thread inside the Ask code when a
// question with six pictures is sent: decoding, the first step's scaling to
// 1280 pixels and the JPEG encoding.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/images/ask_pictures.h"
#include "app/images/store.h"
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
    const fs::path dir = fs::temp_directory_path() / ("pv-bench-images-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    constexpr int kStoreRuns = 3;
    const assets::Image big = photo(6000, 4000, 1);
    auto t = Clock::now();
    for (int i = 0; i < kStoreRuns; ++i) {
        auto stored = images::store_png(big, dir / "stored");
        if (!stored.ok()) {
            std::fprintf(stderr, "store_png: %s\n", stored.error().full_text().c_str());
            return 1;
        }
    }
    const double store_ms = ms_since(t) / kStoreRuns;

    std::vector<fs::path> jpegs;
    for (unsigned i = 0; i < 6; ++i) {
        const auto bytes = *assets::encode_jpeg(photo(4000, 3000, 10 + i), 90);
        jpegs.push_back(dir / ("photo-" + std::to_string(i) + ".jpg"));
        std::ofstream(jpegs.back(), std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    constexpr int kAskRuns = 3;
    std::size_t sent = 0;
    t = Clock::now();
    for (int i = 0; i < kAskRuns; ++i) {
        auto prepared = images::prepare_for_ask(jpegs);
        if (!prepared) {
            std::fprintf(stderr, "prepare_for_ask gave none\n");
            return 1;
        }
        sent = 0;
        for (const auto& j : *prepared) sent += j.size();
    }
    const double ask_ms = ms_since(t) / kAskRuns;

    fs::remove_all(dir);
    std::printf(
        "images: store_png 6000x4000 %.0f ms/run (%d runs); prepare_for_ask 6 x 12 MP JPEG %.0f ms/run "
        "(%d runs, %zu bytes sent)\n",
        store_ms, kStoreRuns, ask_ms, kAskRuns, sent);
    return 0;
}
