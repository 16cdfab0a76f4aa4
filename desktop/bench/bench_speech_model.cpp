// The speech set-up's model step against a loopback server that streams
// 148 MB (generated piece by piece, never held whole): prints the throughput
// and the peak resident size, which must stay far below the model's size
// because the download is hashed and written as it arrives. The expected
// digest is left wrong on purpose, so the run downloads everything and then
// fails the check, leaving nothing behind.
#include <httplib.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "speech/setup.h"

int main() {
    constexpr std::size_t kModelBytes = 147'951'465;
    httplib::Server server;
    const std::string block(1 << 20, 'g');
    server.Get("/models/ggml-base.bin", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content_provider(kModelBytes, "application/octet-stream",
                                 [&](size_t offset, size_t length, httplib::DataSink& sink) {
                                     sink.write(block.data(), std::min(length, block.size()));
                                     (void)offset;
                                     return true;
                                 });
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread thread([&] { server.listen_after_bind(); });
    while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));

    std::string templ = (std::filesystem::temp_directory_path() / "pv-bench-speech-XXXXXX").string();
    const std::filesystem::path dir = mkdtemp(templ.data());
    speech::SetupPlaces places;
    places.models_url = "http://127.0.0.1:" + std::to_string(port) + "/models";
    places.speech_folder = dir / "speech";
    places.own_folders = {dir / "own", places.speech_folder};
    places.settings_file = dir / "settings.json";
    places.model_sha256 = std::string(64, '0');

    int posts = 0;
    const auto start = std::chrono::steady_clock::now();
    auto result = speech::install_runtime_and_model(
        dir / "own" / "whisper-cli",
        [&](std::uint8_t) {
            ++posts;
            return true;
        },
        places);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    server.stop();
    thread.join();
    std::filesystem::remove_all(dir);

    const bool fetched =
        !result.ok() && result.error().message == "the downloaded speech model didn't match its checksum";
    std::printf(
        "speech model step: %.1f MB in %.2f s = %.1f MB/s, peak RSS %.1f MB, %d progress posts, %s\n",
        kModelBytes / 1e6, seconds, kModelBytes / 1e6 / seconds, usage.ru_maxrss / 1024.0, posts,
        fetched ? "whole body fetched"
                : ("unexpected: " + (result.ok() ? std::string("ok") : result.error().full_text())).c_str());
    return fetched ? 0 : 1;
}
