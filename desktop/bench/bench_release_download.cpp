// A 128 MiB release bundle downloaded over loopback and checked against its
// SHA-256 digest, as the update install does before anything is written:
// the time of the download and of the check, and the peak memory of this
// process, which should grow by about one copy of the bundle. The server
// runs in a child process so that its copy is not counted.
#include <httplib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "os/http_client.h"
#include "updater/checksum.h"

namespace {

constexpr std::size_t kBundle = std::size_t{128} << 20;

long peak_kib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The child: serves the bundle on a free loopback port, writes the port and
// the digest to `out`, and serves until it is killed.
[[noreturn]] void serve(int out) {
    std::string bundle(kBundle, '\0');
    std::uint64_t x = 0x9E3779B97F4A7C15ull;
    for (std::size_t i = 0; i < bundle.size(); i += 8) {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        for (int b = 0; b < 8; ++b) bundle[i + b] = static_cast<char>(x >> (b * 8));
    }
    std::string digest = updater::sha256_hex(bundle);
    httplib::Server server;
    server.Get("/download/bundle.tar.gz", [&](const httplib::Request&, httplib::Response& response) {
        response.set_content(bundle, "application/gzip");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    std::string line = std::to_string(port) + " " + digest + "\n";
    if (write(out, line.data(), line.size()) != static_cast<ssize_t>(line.size())) _exit(1);
    close(out);
    server.listen_after_bind();
    _exit(0);
}

}  // namespace

int main() {
    int fds[2];
    if (pipe(fds) != 0) return 1;
    pid_t child = fork();
    if (child < 0) return 1;
    if (child == 0) {
        close(fds[0]);
        serve(fds[1]);
    }
    close(fds[1]);
    std::string line;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
    const std::string port = line.substr(0, line.find(' '));
    const std::string digest = line.substr(line.find(' ') + 1);

    const long before = peak_kib();
    os::HttpRequest request;
    request.url = "http://127.0.0.1:" + port + "/download/bundle.tar.gz";
    request.body_limit = kBundle;
    const auto t0 = std::chrono::steady_clock::now();
    auto body = os::http_fetch(request);
    const auto t1 = std::chrono::steady_clock::now();
    auto verified = body.ok() ? updater::verify_sha256(*body, digest) : pv::Status(body.error());
    const auto t2 = std::chrono::steady_clock::now();
    const long after = peak_kib();
    kill(child, SIGTERM);
    waitpid(child, nullptr, 0);
    if (!verified.ok()) {
        std::printf("release download 128 MiB: failed: %s\n", verified.error().full_text().c_str());
        return 1;
    }
    auto seconds = [](auto d) { return std::chrono::duration<double>(d).count(); };
    std::printf(
        "release download 128 MiB: %.2f s (download %.2f s, sha256 %.2f s); peak memory %.0f MiB, "
        "grown %.0f MiB during the download (%.2f bundle copies)\n",
        seconds(t2 - t0), seconds(t1 - t0), seconds(t2 - t1), after / 1024.0, (after - before) / 1024.0,
        (after - before) * 1024.0 / static_cast<double>(kBundle));
    return 0;
}
