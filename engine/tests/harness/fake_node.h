// A made-up Node.js for the harness install tests, and a loopback mirror that
// serves it as the official archive. Its bin/node is a shell script: with
// --version it prints the version it was made with; with npm's entry script
// and "install --prefix X" it fakes npm without any registry: it logs the call
// to $FAKE_NPM_LOG, then, by $FAKE_NPM_MODE,
//   (unset)      creates X/node_modules/.bin/vesmark (which answers --version),
//                a package for another computer and one for this one, and a
//                file in $npm_config_cache;
//   fail         writes a blank line, then a long error line, then another
//                line to standard error and exits 1;
//   nolauncher   creates nothing and exits 0;
//   badlauncher  creates a launcher that exits 3;
//   block        touches $FAKE_NPM_STARTED and waits until $FAKE_NPM_RELEASE
//                exists, then goes on as unset.
#pragma once

#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

namespace testing_support {

// The package version and Node.js version the tests' manifests name.
inline constexpr const char* kHarnessVersion = "0.87.1-vesmark.5";
inline constexpr const char* kNodeVersion = "24.21.0";

// The error line the "fail" mode prints after a blank line (over 200 characters).
std::string fake_npm_error_line();

// Makes a Node.js folder: bin/node printing `version`, and npm's entry
// script when `with_npm`.
void make_fake_node(const std::filesystem::path& folder, const std::string& version, bool with_npm = true);

// The name of this platform's runtime folder: "node-v24.21.0-linux-x64".
std::string runtime_name();

// A .tar.xz of a fake Node.js folder named runtime_name() (made by tar).
std::string fake_node_archive(const std::string& version = std::string("v") + kNodeVersion,
                              bool with_npm = true);

// SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(const std::string& bytes);

// A manifest text in the built-in one's form for this platform.
std::string manifest_text(const std::string& sha256, const std::string& package = "@vesmark-dev/vesmark");

// Serves one archive at /dist/v24.21.0/<runtime_name()>.tar.xz on 127.0.0.1
// and counts the requests for it.
class NodeMirror {
public:
    explicit NodeMirror(std::string archive);
    ~NodeMirror();
    NodeMirror(const NodeMirror&) = delete;
    NodeMirror& operator=(const NodeMirror&) = delete;

    // "http://127.0.0.1:<port>/dist", for PYRVANE_NODE_URL.
    std::string url() const;
    int hits() const { return hits_.load(); }

private:
    std::string archive_;
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::atomic<int> hits_{0};
};

}  // namespace testing_support
