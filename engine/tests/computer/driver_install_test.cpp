// Installing the driver from test archives served on a loopback port: the
// install folder and what it holds, the old versions and leftovers removed,
// and every way a download or an archive is refused before anything of it
// runs or reaches the install folder.
#include "computer/driver_install.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>

#include "common/sha256.h"
#include "computer/driver_download.h"
#include "computer/driver_fixture.h"
#include "computer/driver_manifest.h"
#include "platform/hex.h"
#include "platform/program_finder.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

using driver_test::DriverWorld;
using driver_test::read_text;
namespace fs = std::filesystem;

// The file name that the built-in manifest's url ends in, as TheBuiltInManifest checks. It is also
// the path the server answers with the archive by default.
constexpr const char* kArchiveName = "cua-driver-rs-0.36.0-linux-x86_64-binary.tar.gz";

// One entry of a ustar archive.
struct Entry {
    // The path inside the archive, written at header offset 0; the field runs up to offset 100,
    // where the mode starts.
    std::string name{};
    // The file's contents, written only for type '0'; the other types carry no body.
    std::string data{};
    char type = '0';  // '0' file, '1' hard link, '2' symbolic link, '5' folder
    // The target of a link entry, written at header offset 157.
    std::string link{};
    // Octal permission bits, 0755 by default so that the packed cua-driver can run.
    int mode = 0755;
};

// Writes value as width-1 zero-padded octal digits starting at at, leaving the field's last byte
// as it was. That byte is NUL in a fresh header, and a space in the checksum field. Example: width
// 8 and mode 0755 give 0000755.
void put_octal(std::string& block, std::size_t at, std::size_t width, unsigned long long value) {
    char text[32];
    // The * takes the width from the argument, so the digits are zero-padded to width-1.
    std::snprintf(text, sizeof(text), "%0*llo", static_cast<int>(width - 1), value);
    block.replace(at, width - 1, text);
}

// The entries as an uncompressed ustar archive (bsdtar reads it whatever the
// file is called).
std::string tar_of(const std::vector<Entry>& entries) {
    std::string out;
    for (const Entry& e : entries) {
        // Each entry opens with a 512-byte header that starts all zero, so every unused field and
        // every string terminator is NUL.
        std::string h(512, '\0');
        h.replace(0, e.name.size(), e.name);
        put_octal(h, 100, 8, static_cast<unsigned>(e.mode));
        // Owner and group ids both 0.
        put_octal(h, 108, 8, 0);
        put_octal(h, 116, 8, 0);
        // The size is the data length only for regular files; folders and links get 0 and no body
        // follows them.
        put_octal(h, 124, 12, e.type == '0' ? e.data.size() : 0);
        // A fixed modification time in seconds, so the same entries always give the same bytes and
        // the same digest.
        put_octal(h, 136, 12, 1700000000);
        h[156] = e.type;
        h.replace(157, e.link.size(), e.link);
        // The ustar magic with its NUL, then version 00, mark the header as ustar.
        h.replace(257, 6, std::string("ustar\0", 6));
        h.replace(263, 2, "00");
        // The checksum is summed with its own eight bytes counted as spaces, as the tar format
        // requires, and then written over them.
        h.replace(148, 8, "        ");
        unsigned sum = 0;
        // The sum of all 512 header bytes, each taken as unsigned.
        for (unsigned char c : h) sum += c;
        // Width 7 gives six octal digits at offsets 148 to 153; the spaces at 154 and 155 stay.
        put_octal(h, 148, 7, sum);
        out += h;
        if (e.type == '0') {
            out += e.data;
            // Pads the body to a multiple of 512: 5 bytes of data get 507 NULs, and 512 bytes get
            // none.
            out.append((512 - e.data.size() % 512) % 512, '\0');
        }
    }
    // Two zero blocks end the archive.
    out.append(1024, '\0');
    return out;
}

// The hex text of the SHA-256 of bytes, used to pin an archive's digest in the manifest.
std::string hex_digest(std::string_view bytes) {
    std::string out;
    platform::append_hex(pv::sha256(bytes), out);
    return out;
}

// Errors end the listing instead of throwing, so a missing folder gives an empty set.
// expect_untouched depends on this when the parent folder was never made.
std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.insert(it->path().filename().string());
    return out;
}

class DriverInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // One handler serves every path. /moved redirects, /huge streams past the limit, and the
        // served name returns body_ while status_ is 200. Anything else gets an HTML page with 404
        // or status_.
        server_.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            // Counted before the lock, so a test can tell whether any download was tried at all.
            ++requests_;
            std::lock_guard<std::mutex> lock(mu_);
            if (req.path == "/moved") {
                res.status = 302;
                res.set_header("Location", "/" + std::string(kArchiveName));
            } else if (req.path == "/huge") {
                // Declares a length one byte over kDownloadLimit and streams x in chunks of at
                // most 64 KiB, so the installer has to stop on size rather than on a short body.
                res.set_content_provider(computer::kDownloadLimit + 1, "application/octet-stream",
                                         [](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                             std::string chunk(std::min<std::size_t>(length, 1 << 16), 'x');
                                             // Stops once offset reaches the declared length, or
                                             // when the client no longer reads.
                                             return offset < computer::kDownloadLimit + 1 &&
                                                    sink.write(chunk.data(), chunk.size());
                                         });
            } else if (req.path == "/" + served_name_ && status_ == 200) {
                res.set_content(body_, "application/octet-stream");
            } else {
                // While status_ is 200, a wrong path gets 404; otherwise every such path gets
                // status_.
                res.status = status_ == 200 ? 404 : status_;
                res.set_content("<html>Not here</html>", "text/html");
            }
        });
        // Takes any free loopback port. The server listens on its own thread, and the test waits
        // until it runs before pointing PYRVANE_CUA_URL at it.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        ASSERT_TRUE(driver_test::wait_for([this] { return server_.is_running(); }));
        // The address ends in a slash. The installer adds the archive's file name from the
        // manifest url to it, so the release host in the manifest is never contacted.
        url_.emplace("PYRVANE_CUA_URL", "http://127.0.0.1:" + std::to_string(port_) + "/");
        // The manifest that serve writes replaces the built-in one.
        manifest_.emplace("PYRVANE_CUA_MANIFEST", (world_.dir() / "manifest.json").string());
        // Unsets PYRVANE_CUA_BIN, which DriverWorld had pointed at the fake driver, so the
        // installer has to download and install its own program.
        no_bin_.emplace("PYRVANE_CUA_BIN", std::nullopt);
    }
    // The server is stopped before join, since listen_after_bind returns only after the server
    // stops.
    void TearDown() override {
        server_.stop();
        thread_.join();
    }

    // Serves `archive` and pins `digest` (the archive's own by default) in
    // the manifest, under `url_path` on the release's side.
    void serve(std::string archive, std::optional<std::string> digest = std::nullopt,
               const std::string& url_file = kArchiveName) {
        // By default the archive's own digest. Passing another digest gives the checksum-mismatch
        // case.
        const std::string sha = digest ? *digest : hex_digest(archive);
        {
            std::lock_guard<std::mutex> lock(mu_);
            // Swapped under the lock, because the server thread reads body_ on each request.
            body_ = std::move(archive);
        }
        write_manifest("{\"version\":\"0.36.0\",\"targets\":{\"" + std::string(computer::manifest_target()) +
                       "\":{\"url\":\"https://release.invalid/v0.36.0/" + url_file + "\",\"sha256\":\"" +
                       sha + "\"}}}");
    }
    void write_manifest(const std::string& text) const { save(text); }
    // Overwrites manifest.json in the world folder, the file PYRVANE_CUA_MANIFEST names.
    void save(const std::string& text) const {
        std::FILE* f = std::fopen((world_.dir() / "manifest.json").c_str(), "w");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }

    fs::path parent() const { return world_.support() / "cua-driver"; }
    // The install folder is named after the manifest's version.
    fs::path installed() const { return parent() / "0.36.0"; }

    // Nothing of a refused installation is left: no install folder, no
    // temporary folder, and nothing ran.
    void expect_untouched() const {
        EXPECT_FALSE(fs::exists(installed()));
        for (const std::string& name : names_in(parent()))
            EXPECT_FALSE(name.starts_with(".download-")) << name;
        // The fake driver logs each call, so an empty log means nothing from the download ran.
        EXPECT_TRUE(world_.calls().empty());
    }

    // The fake driver's bytes, packed as cua-driver so that the installed program can actually
    // run.
    static std::string fake_driver() { return read_text(PV_FAKE_CUA_DRIVER_BIN); }

    DriverWorld world_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mu_;
    std::string body_;                        // guarded by mu_
    std::string served_name_ = kArchiveName;  // guarded by mu_
    int status_ = 200;                        // guarded by mu_
    // Atomic, because the handler thread increments it without taking the lock.
    std::atomic<int> requests_{0};
    std::optional<testing_support::ScopedEnv> url_, manifest_, no_bin_;
};

TEST_F(DriverInstall, InstallsAndRemovesOtherVersions) {
    // Only the top-level cua-driver and cua-driver-uia are expected to reach the install.
    // README.md, the docs folder and the theme inside docs are left out.
    serve(tar_of({{.name = "cua-driver", .data = fake_driver()},
                  {.name = "cua-driver-uia", .data = "uia"},
                  {.name = "README.md", .data = "readme", .mode = 0644},
                  {.name = "docs", .type = '5'},
                  {.name = "docs/cua-cursor-theme", .data = "not at the top"}}));
    // An older version folder and a leftover temporary folder with content in it; both must be
    // gone after the install.
    ASSERT_TRUE(fs::create_directories(parent() / "0.35.0"));
    std::ofstream(parent() / "0.35.0" / "cua-driver") << "old";
    ASSERT_TRUE(fs::create_directories(parent() / ".download-0f0f0f0f-0000-4000-8000-000000000000" / "keep"));

    pv::Status installed_ok = computer::install_driver();
    ASSERT_TRUE(installed_ok.ok()) << installed_ok.error().full_text();
    EXPECT_EQ(names_in(parent()), std::set<std::string>{"0.36.0"});
    EXPECT_EQ(names_in(installed()), (std::set<std::string>{"cua-driver", "cua-driver-uia"}));
    EXPECT_EQ(read_text(installed() / "cua-driver-uia"), "uia");
    // The installer runs the new program exactly once, with telemetry disable.
    EXPECT_EQ(world_.calls(), std::vector<std::string>{"telemetry disable"});
    EXPECT_EQ(computer::driver_program(), installed() / "cua-driver");
    EXPECT_EQ(computer::install_dir(), installed());
}

// Each refused archive leaves the disk as it was and runs nothing.
TEST_F(DriverInstall, RefusedArchives) {
    const std::string good = tar_of({{.name = "cua-driver", .data = fake_driver()}});
    std::string one_byte_off = good;
    // Byte 600 lies in the file body after the 512-byte header. The archive stays well formed, but
    // its digest no longer matches the digest of good, which the case pins.
    one_byte_off[600] ^= 1;
    // An absolute path outside the install folder. The pid keeps parallel runs apart, and the path
    // is checked absent after each case.
    const std::string escape = "/tmp/pv-cua-escape-" + std::to_string(::getpid());
    struct Case {
        const char* what;
        std::string archive;
        std::optional<std::string> digest;
        const char* message;
        const char* cause;  // checked when set
    };
    const char* kOutside = "the archive has an entry outside its folder";
    const char* kLink = "the archive has a link or a special file";
    const Case cases[] = {
        {"one byte different", one_byte_off, hex_digest(good),
         "the Cua Driver download didn't match its checksum, so it wasn't used", nullptr},
        {"program only in a sub-folder",
         tar_of({{.name = "bin", .type = '5'}, {.name = "bin/cua-driver", .data = "x"}}), std::nullopt,
         "the Cua Driver download has no cua-driver program", nullptr},
        {"program is a folder", tar_of({{.name = "cua-driver", .type = '5'}}), std::nullopt,
         "the Cua Driver download has no cua-driver program", nullptr},
        {"damaged", "this is not an archive at all", std::nullopt, "couldn't unpack Cua Driver", nullptr},
        {"cut short", good.substr(0, 700), std::nullopt, "couldn't unpack Cua Driver", nullptr},
        {"entry ../x", tar_of({{.name = "cua-driver", .data = "x"}, {.name = "../x", .data = "x"}}),
         std::nullopt, "couldn't unpack Cua Driver", kOutside},
        {"entry a/../../x", tar_of({{.name = "cua-driver", .data = "x"}, {.name = "a/../../x", .data = "x"}}),
         std::nullopt, "couldn't unpack Cua Driver", kOutside},
        {"entry /x", tar_of({{.name = "cua-driver", .data = "x"}, {.name = escape, .data = "x"}}),
         std::nullopt, "couldn't unpack Cua Driver", kOutside},
        {"symbolic link", tar_of({{.name = "cua-driver", .type = '2', .link = "/bin/sh"}}), std::nullopt,
         "couldn't unpack Cua Driver", kLink},
        {"hard link",
         tar_of({{.name = "cua-driver", .data = "x"},
                 {.name = "cua-driver-uia", .type = '1', .link = "cua-driver"}}),
         std::nullopt, "couldn't unpack Cua Driver", kLink},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case replaces the served body and rewrites the manifest.
        serve(c.archive, c.digest);
        pv::Status status = computer::install_driver();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, c.message) << status.error().full_text();
        // Only the path and link cases check the cause; the others check the message alone.
        if (c.cause) {
            EXPECT_EQ(status.error().causes, std::vector<std::string>{c.cause});
        }
        expect_untouched();
        // Entries that point outside must not have been written where they point.
        EXPECT_FALSE(fs::exists(escape));
        EXPECT_FALSE(fs::exists(world_.support() / "x"));
    }
}

// What never reaches the disk: answers that are not the archive, a body over
// the limit, and no usable address.
TEST_F(DriverInstall, RefusedDownloads) {
    const std::string good = tar_of({{.name = "cua-driver", .data = fake_driver()}});
    struct Case {
        const char* what;
        std::string url_file;
        int status;
        std::optional<std::string> address;  // PYRVANE_CUA_URL; none: the server's
        const char* cause;
    };
    // The error page asks for missing.tar.gz and gets 404 with HTML. The redirect asks for /moved,
    // and the 302 is not followed. Plain http is refused for another host, while the loopback
    // server's http address works in the other cases.
    const Case cases[] = {
        {"error page", "missing.tar.gz", 200, std::nullopt, "HTTP status 404"},
        {"server error", kArchiveName, 500, std::nullopt, "HTTP status 500"},
        {"redirect", "moved", 200, std::nullopt, "HTTP status 302"},
        {"over 256 MiB", "huge", 200, std::nullopt, "the download is larger than 256 MiB"},
        {"no address", kArchiveName, 200, "", "no download address is set (PYRVANE_CUA_URL)"},
        {"plain http elsewhere", kArchiveName, 200, "http://example.invalid/",
         "PYRVANE_CUA_URL is not an https address"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // status_ is set after serve and under the lock, since the handler reads it on every
        // request.
        serve(good, hex_digest(good), c.url_file);
        {
            std::lock_guard<std::mutex> lock(mu_);
            status_ = c.status;
        }
        std::optional<testing_support::ScopedEnv> address;
        // An empty string still sets the variable and gives the no-address cause; nullopt keeps
        // the server's address.
        if (c.address) address.emplace("PYRVANE_CUA_URL", *c.address);
        pv::Status status = computer::install_driver();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, "downloading Cua Driver");
        EXPECT_EQ(status.error().causes, std::vector<std::string>{c.cause});
        // A failed download does not even create the parent folder.
        EXPECT_FALSE(fs::exists(parent()));
        EXPECT_TRUE(world_.calls().empty());
    }
}

// The release's own forms, made by bsdtar: a gzip-compressed tar and, for a
// url that ends in ".zip", a zip archive.
TEST_F(DriverInstall, CompressedArchives) {
    const fs::path files = world_.dir() / "files";
    fs::create_directories(files);
    fs::copy_file(PV_FAKE_CUA_DRIVER_BIN, files / "cua-driver");
    std::ofstream(files / "cua-cursor-theme") << "theme";
    struct Case {
        const char* name;
        std::vector<std::string> create;  // bsdtar's options before the archive path
    };
    const Case cases[] = {
        {"cua-driver-rs-0.36.0-linux-x86_64-binary.tar.gz", {"-c", "-z"}},
        {"cua-driver-rs-0.36.0-linux-x86_64-binary.zip", {"-c", "--format", "zip"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path archive = world_.dir() / c.name;
        // bsdtar must be on PATH; without it the test fails rather than skips.
        const std::optional<fs::path> bsdtar = platform::find_program("bsdtar");
        ASSERT_TRUE(bsdtar.has_value());
        std::vector<std::string> argv = {bsdtar->string()};
        argv.insert(argv.end(), c.create.begin(), c.create.end());
        argv.insert(argv.end(),
                    {"-f", archive.string(), "-C", files.string(), "cua-driver", "cua-cursor-theme"});
        ASSERT_EQ(testing_support::run_process(argv).status, 0);
        {
            std::lock_guard<std::mutex> lock(mu_);
            // The server answers only its served name, so that name follows each case's extension.
            served_name_ = c.name;
        }
        // The same name ends the manifest url; the zip case shows a name ending in .zip is
        // unpacked as zip.
        serve(read_text(archive), std::nullopt, c.name);
        pv::Status status = computer::install_driver();
        ASSERT_TRUE(status.ok()) << status.error().full_text();
        // The theme at the top level is kept, unlike docs/cua-cursor-theme in the first test.
        EXPECT_EQ(names_in(installed()), (std::set<std::string>{"cua-driver", "cua-cursor-theme"}));
        EXPECT_EQ(read_text(installed() / "cua-cursor-theme"), "theme");
        // Cleared so that the next format installs from scratch.
        fs::remove_all(parent());
    }
}

TEST_F(DriverInstall, ManifestsThatDoNotRead) {
    const std::string target = std::string(computer::manifest_target());
    const std::string entry = "{\"url\":\"https://x.invalid/a.tar.gz\",\"sha256\":\"ab\"}";
    // Cases in order: text that is not JSON, an array, and a target only for another system. Then
    // a url that is a number, a null sha256, a missing sha256, and a numeric version. Then the
    // versions .. and a/b, which the install folder name is taken from. Last, targets given as an
    // array.
    const std::string cases[] = {
        "not json",
        "[]",
        "{\"version\":\"0.36.0\",\"targets\":{\"macos\":" + entry + "}}",
        "{\"version\":\"0.36.0\",\"targets\":{\"" + target + "\":{\"url\":5,\"sha256\":\"ab\"}}}",
        "{\"version\":\"0.36.0\",\"targets\":{\"" + target + "\":{\"url\":\"u\",\"sha256\":null}}}",
        "{\"version\":\"0.36.0\",\"targets\":{\"" + target + "\":{\"url\":\"u\"}}}",
        "{\"version\":36,\"targets\":{\"" + target + "\":" + entry + "}}",
        "{\"version\":\"..\",\"targets\":{\"" + target + "\":" + entry + "}}",
        "{\"version\":\"a/b\",\"targets\":{\"" + target + "\":" + entry + "}}",
        "{\"version\":\"0.36.0\",\"targets\":[" + entry + "]}",
    };
    for (const std::string& text : cases) {
        SCOPED_TRACE(text);
        save(text);
        // Each unreadable manifest means no build and no install folder, and the install fails
        // with the same message.
        EXPECT_FALSE(computer::DriverManifest::parse().has_value());
        EXPECT_FALSE(computer::install_dir().has_value());
        pv::Status status = computer::install_driver();
        ASSERT_FALSE(status.ok());
        EXPECT_EQ(status.error().message, "Cua Driver has no build for this system");
    }
    // A manifest path that does not exist counts the same way.
    manifest_.emplace("PYRVANE_CUA_MANIFEST", (world_.dir() / "no-such-file.json").string());
    EXPECT_EQ(computer::install_driver().error().message, "Cua Driver has no build for this system");
    // No case ever reached the server.
    EXPECT_EQ(requests_.load(), 0);
}

TEST_F(DriverInstall, TheBuiltInManifest) {
    // With PYRVANE_CUA_MANIFEST unset, parse reads the built-in text.
    manifest_.reset();
    // The built-in text has CRLF line ends and still parses.
    EXPECT_NE(computer::builtin_manifest().find("\r\n"), std::string_view::npos);
    std::optional<computer::DriverManifest> m = computer::DriverManifest::parse();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->version, "0.36.0");
    EXPECT_EQ(computer::archive_file_name(m->url), kArchiveName);
    // 64 hex characters, the length of a SHA-256 digest written in hex.
    EXPECT_EQ(m->sha256.size(), 64u);
    EXPECT_EQ(m->sha256.find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ(computer::install_dir(), parent() / "0.36.0");
    // The address is PYRVANE_CUA_URL with the archive's name.
    pv::Result<std::string> address = computer::archive_address(m->url, [](const char* name) {
        return std::string_view(name) == "PYRVANE_CUA_URL" ? "https://mirror.example/cua//" : nullptr;
    });
    ASSERT_TRUE(address.ok());
    // The trailing slashes collapse before the name is added: cua// becomes cua/ followed by the
    // archive name.
    EXPECT_EQ(*address, "https://mirror.example/cua/" + std::string(kArchiveName));
}

// PYRVANE_CUA_BIN: a folder is passed over, a file is the program and no
// download happens.
TEST_F(DriverInstall, TheProgramOverride) {
    serve(tar_of({{.name = "cua-driver", .data = fake_driver()}}));
    {
        // A folder is no program, so install_if_missing downloads once and returns the installed
        // one.
        testing_support::ScopedEnv folder("PYRVANE_CUA_BIN", world_.dir().string());
        EXPECT_FALSE(computer::driver_program().has_value());
        pv::Result<fs::path> program = computer::install_if_missing();
        ASSERT_TRUE(program.ok()) << program.error().full_text();
        EXPECT_EQ(*program, installed() / "cua-driver");
        EXPECT_EQ(requests_.load(), 1);
    }
    fs::remove_all(parent());
    // A file name with a space in it, copied from the fake driver.
    const fs::path own = world_.dir() / "my driver";
    fs::copy_file(PV_FAKE_CUA_DRIVER_BIN, own);
    testing_support::ScopedEnv file("PYRVANE_CUA_BIN", own.string());
    pv::Result<fs::path> program = computer::install_if_missing();
    ASSERT_TRUE(program.ok());
    // A file in PYRVANE_CUA_BIN is returned as it is. The request count stays 1 and no install
    // folder is made.
    EXPECT_EQ(*program, own);
    EXPECT_EQ(requests_.load(), 1);
    EXPECT_FALSE(fs::exists(parent()));

    // A relative name is made absolute, so that no PATH lookup finds another.
    testing_support::ScopedEnv relative("PYRVANE_CUA_BIN", fs::relative(own, fs::current_path()).string());
    std::optional<fs::path> found = computer::driver_program();
    ASSERT_TRUE(found.has_value());
    EXPECT_TRUE(found->is_absolute());
    EXPECT_TRUE(fs::equivalent(*found, own));
}

}  // namespace

namespace {

// What counts as "no driver can be had": only the absence of all three of an
// executable PYRVANE_CUA_BIN, an installed program and a download address.
TEST(NoDriver, WhatCountsAsADriver) {
    testing_support::TempDir tmp;
    // The support folder under the local folder that the env lambda returns as LOCALAPPDATA; the
    // installed cases write program inside it.
    const fs::path support = tmp.path() / "local" / "Vesmark Pyrvane";
    const fs::path program = support / "cua-driver" / "0.36.0" / "cua-driver";
    const fs::path runnable = tmp.path() / "runnable";
    const fs::path plain = tmp.path() / "plain";
    for (const fs::path& p : {runnable, plain}) std::ofstream(p) << "#!/bin/sh\n";
    fs::permissions(runnable, fs::perms::owner_all);
    // Both files hold only a shebang line; runnable has owner execute and plain does not.
    fs::permissions(plain, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(tmp.path() / "gone", tmp.path() / "dangling");
    // A link to an executable file counts as a driver.
    fs::create_symlink(runnable, tmp.path() / "link");

    struct Case {
        const char* name;
        std::optional<std::string> bin;       // PYRVANE_CUA_BIN
        std::optional<std::string> url;       // PYRVANE_CUA_URL
        std::optional<std::string> manifest;  // PYRVANE_CUA_MANIFEST
        bool installed;
        bool none;
    } cases[] = {
        {"nothing", std::nullopt, std::nullopt, std::nullopt, false, true},
        {"empty names", "", "", std::nullopt, false, true},
        {"bin: an executable file", runnable.string(), std::nullopt, std::nullopt, false, false},
        {"bin: a link to one", (tmp.path() / "link").string(), std::nullopt, std::nullopt, false, false},
        {"bin: a folder", tmp.path().string(), std::nullopt, std::nullopt, false, true},
        {"bin: not executable", plain.string(), std::nullopt, std::nullopt, false, true},
        {"bin: a dangling link", (tmp.path() / "dangling").string(), std::nullopt, std::nullopt, false, true},
        {"bin: missing", (tmp.path() / "missing").string(), std::nullopt, std::nullopt, false, true},
        {"an address", std::nullopt, "https://mirror.example/cua", std::nullopt, false, false},
        {"an address that is refused later", std::nullopt, "ftp://x", std::nullopt, false, false},
        {"installed", std::nullopt, std::nullopt, std::nullopt, true, false},
        {"installed, manifest unreadable", std::nullopt, std::nullopt, (tmp.path() / "no.json").string(),
         true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared for each case, so only the installed cases have the program.
        fs::remove_all(support / "cua-driver");
        if (c.installed) {
            fs::create_directories(program.parent_path());
            std::ofstream(program) << "#!/bin/sh\n";
        }
        const std::string local = (tmp.path() / "local").string();
        // The check reads variables through this lookup rather than the process environment, so
        // the cases leave the real environment alone.
        auto env = [&](const char* name) -> const char* {
            const std::string_view n(name);
            if (n == "LOCALAPPDATA") return local.c_str();
            if (n == "PYRVANE_CUA_BIN") return c.bin ? c.bin->c_str() : nullptr;
            if (n == "PYRVANE_CUA_URL") return c.url ? c.url->c_str() : nullptr;
            if (n == "PYRVANE_CUA_MANIFEST") return c.manifest ? c.manifest->c_str() : nullptr;
            return nullptr;
        };
        EXPECT_EQ(computer::no_driver_can_be_had(env), c.none);
    }
}

// With none to be had, asking for the program says so without a download.
TEST(NoDriver, TheProgramIsNotInstalled) {
    DriverWorld world;
    testing_support::ScopedEnv no_bin("PYRVANE_CUA_BIN", std::nullopt);
    // DriverWorld leaves PYRVANE_CUA_URL unset. With PYRVANE_CUA_BIN unset too and nothing
    // installed, the call fails before any download.
    pv::Result<fs::path> program = computer::install_if_missing();
    ASSERT_FALSE(program.ok());
    EXPECT_EQ(program.error().full_text(), "Cua Driver isn't installed on this computer.");
    // The failure leaves no cua-driver folder behind.
    EXPECT_FALSE(fs::exists(world.support() / "cua-driver"));
}

}  // namespace
