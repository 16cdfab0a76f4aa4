#include "harness/fake_node.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <iterator>

#include "common/sha256.h"
#include "harness/manifest.h"
#include "platform/hex.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Overwrites the file and makes it executable (0755). The stream is closed at the end of its
// statement, before chmod runs.
void write_script(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    ::chmod(file.c_str(), 0755);
}

const char* const kNodeScript = R"(#!/bin/sh
if [ "$1" = "--version" ]; then echo "{version}"; exit 0; fi
case "$1" in *npm-cli.js) ;; *) exit 2 ;; esac
shift
[ "$1" = "install" ] || exit 2
prefix=""
while [ $# -gt 0 ]; do
  if [ "$1" = "--prefix" ]; then prefix="$2"; shift; fi
  shift
done
[ -n "$FAKE_NPM_LOG" ] && echo "install $prefix" >> "$FAKE_NPM_LOG"
mode="$FAKE_NPM_MODE"
if [ "$mode" = "block" ]; then
  : > "$FAKE_NPM_STARTED"
  while [ ! -e "$FAKE_NPM_RELEASE" ]; do sleep 0.02; done
  mode=""
fi
if [ "$mode" = "fail" ]; then
  printf '\n   \n%s\nnpm error second line\n' "{error}" >&2
  exit 1
fi
[ "$mode" = "nolauncher" ] && exit 0
mkdir -p "$prefix/node_modules/.bin" "$prefix/node_modules/@vesmark-dev/vesmark-darwin-arm64" \
  "$prefix/node_modules/@vesmark-dev/vesmark-linux-x64" "$npm_config_cache"
echo '{{"os":["darwin"],"cpu":["arm64"]}}' > "$prefix/node_modules/@vesmark-dev/vesmark-darwin-arm64/package.json"
echo '{{"os":["linux"],"cpu":["x64","arm64"]}}' > "$prefix/node_modules/@vesmark-dev/vesmark-linux-x64/package.json"
echo cached > "$npm_config_cache/entry"
code=0
[ "$mode" = "badlauncher" ] && code=3
printf '#!/bin/sh\n[ "$1" = "--version" ] && echo {harness}\nexit %s\n' "$code" > "$prefix/node_modules/.bin/vesmark"
chmod 755 "$prefix/node_modules/.bin/vesmark"
exit 0
)";

// Reads the whole file as bytes; a missing file gives an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

// Starts from a 20-character prefix and appends ten letters at a time while under 260: 20 + 24 ×
// 10 = 260 characters.
std::string fake_npm_error_line() {
    std::string line = "npm error code E404 ";
    while (line.size() < 260) line += "abcdefghij";
    return line;
}

// fmt::runtime is needed because the template is not a compile-time format string. npm's entry
// script is only a stub, since the fake node recognises it by its file name.
void make_fake_node(const fs::path& folder, const std::string& version, bool with_npm) {
    write_script(folder / "bin" / "node",
                 fmt::format(fmt::runtime(kNodeScript), fmt::arg("version", version),
                             fmt::arg("error", fake_npm_error_line()), fmt::arg("harness", kHarnessVersion)));
    if (with_npm) write_script(folder / "lib/node_modules/npm/bin/npm-cli.js", "// npm\n");
}

// Built from kNodeVersion and the platform key, giving node-v24.21.0-<platform key>.
std::string runtime_name() { return std::string("node-v") + kNodeVersion + "-" + harness::platform_key(); }

// Packs the folder under src, so the archive's top entry is runtime_name(). A failed tar gives an
// empty string, and the bytes are read before the temporary folder is removed.
std::string fake_node_archive(const std::string& version, bool with_npm) {
    TempDir dir;
    make_fake_node(dir.path() / "src" / runtime_name(), version, with_npm);
    const fs::path archive = dir.path() / "node.tar.xz";
    const Ran ran = run_process(
        {"/usr/bin/tar", "-cJf", archive.string(), "-C", (dir.path() / "src").string(), runtime_name()});
    if (ran.status != 0) return {};
    return read_file(archive);
}

std::string sha256_hex(const std::string& bytes) {
    std::string out;
    platform::append_hex(pv::sha256(bytes), out);
    return out;
}

// The doubled braces become literal JSON braces. The node entry names the 22.19.0 minimum and one
// platform key with the archive's URL and digest.
std::string manifest_text(const std::string& sha256, const std::string& package) {
    return fmt::format(R"({{"package":"{}","version":"{}","node":{{"version":"{}","minimum":"22.19.0",)"
                       R"("{}":{{"url":"https://nodejs.org/dist/v{}/{}.tar.xz","sha256":"{}"}}}}}})",
                       package, kHarnessVersion, kNodeVersion, harness::platform_key(), kNodeVersion,
                       runtime_name(), sha256);
}

// Only the archive's exact path is routed; any other path gets the server's default not-found
// answer, which the download-failure test expects as a 404.
NodeMirror::NodeMirror(std::string archive) : archive_(std::move(archive)) {
    const std::string path = std::string("/dist/v") + kNodeVersion + "/" + runtime_name() + ".tar.xz";
    server_.Get(path, [this](const httplib::Request&, httplib::Response& res) {
        ++hits_;
        res.set_content(archive_, "application/x-xz");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    // The handler runs on the server's threads while tests call hits(), which is why hits_ is
    // atomic.
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // Wait (with a deadline) until it accepts, so stop() cannot come first.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!server_.is_running() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// stop() ends the listen loop so that join() can return.
NodeMirror::~NodeMirror() {
    server_.stop();
    thread_.join();
}

std::string NodeMirror::url() const { return fmt::format("http://127.0.0.1:{}/dist", port_); }

}  // namespace testing_support
