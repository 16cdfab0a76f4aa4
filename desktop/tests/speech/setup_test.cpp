// Setting up dictation against a loopback server that serves its own runtime
// zip (made with bsdtar around the stand-in speech program), its .sha256 and
// a small model.
#include "speech/setup.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <map>
#include <mutex>
#include <thread>

#include "platform/helper_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "updater/checksum.h"

namespace fs = std::filesystem;
using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;

namespace {

// The archive path the setup requests under the repository; its checksum is served at the same
// path plus ".sha256", and several tests check whether this exact path was requested.
const std::string kZipPath = "/repo/releases/download/v0.6.16/Vesmark-Pyrvane-whisper-linux-x86_64.zip";

// One canned answer. When chunked is set, the body goes through a content provider instead of
// set_content, so the response declares no length; ModelStepEdges uses this to reach the
// unknown-size progress path.
struct Reply {
    int status = 200;
    std::string body;
    bool chunked = false;  // no declared length
};

// A loopback server with fixed answers by path and a log of the paths asked.
class Server {
public:
    // Registers one catch-all GET handler, binds a free loopback port and listens on a background
    // thread. It then polls is_running for up to 30 seconds, so requests made right after
    // construction find the server accepting.
    Server() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            // Unregistered paths get 404 "no". The path is logged before the lookup, so asked() is
            // true even for requests that were refused.
            Reply r{404, "no"};
            {
                // The handler runs on server worker threads while answer() and asked() run on the
                // test thread, so the log and the reply table are only touched under mu_.
                std::lock_guard lock(mu_);
                seen_.push_back(req.path);
                if (auto it = replies_.find(req.path); it != replies_.end()) r = it->second;
            }
            res.status = r.status;
            if (r.chunked) {
                // The body is copied into a shared_ptr because the provider lambda outlives this
                // handler call. Each call writes at most 4096 bytes from the offset and calls done
                // once the offset reaches the end. For example, the 300000-byte model goes out as
                // 73 full chunks plus one of 992 bytes.
                auto body = std::make_shared<std::string>(r.body);
                res.set_chunked_content_provider(
                    "application/octet-stream", [body](size_t offset, httplib::DataSink& sink) {
                        if (offset < body->size()) {
                            sink.write(body->data() + offset, std::min<size_t>(4096, body->size() - offset));
                        } else {
                            sink.done();
                        }
                        return true;
                    });
            } else {
                res.set_content(r.body, "application/octet-stream");
            }
        });
        // Binding to any port lets concurrent test processes avoid collisions. listen_after_bind
        // blocks until stop(), which is why it runs on thread_.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!server_.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // stop() has to come first: it makes listen_after_bind return, and joining before it would
    // wait forever.
    ~Server() {
        server_.stop();
        thread_.join();
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // A later answer for the same path replaces the earlier one. This is how test cases override
    // the good replies SetupRun registers.
    void answer(const std::string& path, Reply r) {
        std::lock_guard lock(mu_);
        replies_[path] = std::move(r);
    }
    // Searches every path requested since construction, duplicates included. It is true if the
    // path was asked at least once, whatever the reply was.
    bool asked(const std::string& path) {
        std::lock_guard lock(mu_);
        return std::find(seen_.begin(), seen_.end(), path) != seen_.end();
    }

private:
    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
    std::mutex mu_;
    // Keyed by the request path alone, without scheme or host, matching req.path in the handler.
    std::map<std::string, Reply> replies_;
    // Every request path in arrival order.
    std::vector<std::string> seen_;
};

// Zips the files of `dir` (names as given) with bsdtar.
std::string make_zip(const fs::path& dir, const std::vector<std::string>& names) {
    // With -C, bsdtar enters dir before adding the names, so entries are stored under the bare
    // names given rather than full paths. The archive itself is written inside dir as out.zip,
    // which ChecksumForms reads back from tmp/zip.
    std::vector<std::string> args = {"--format", "zip",       "-cf", (dir / "out.zip").string(),
                                     "-C",       dir.string()};
    args.insert(args.end(), names.begin(), names.end());
    auto r = platform::run_helper({"bsdtar", args, {}, {}, 0}, std::chrono::seconds(60));
    // A bsdtar failure only marks the test failed. The function still returns whatever out.zip
    // holds.
    EXPECT_TRUE(r.ok() && r->status == 0);
    return read_file(dir / "out.zip");
}

// The good runtime: the stand-in speech program (an x86-64 ELF) and a licence.
fs::path runtime_dir(const fs::path& root) {
    // The program is copied from the path in PV_FAKE_WHISPER, overwriting any earlier copy, so
    // calling this twice on one root is allowed.
    fs::path d = root / "zip";
    fs::create_directories(d);
    fs::copy_file(PV_FAKE_WHISPER, d / "whisper-cli", fs::copy_options::overwrite_existing);
    write_file(d / "WHISPER-LICENSE", "MIT");
    return d;
}

// One self-contained setup: a fresh temp tree, a server already serving the good runtime and a
// 300000-byte model, places pointing into both, and a record of the progress posts. Members
// initialise in declaration order, so tmp and server exist before the constructor body uses them.
struct SetupRun {
    TempDir tmp;
    Server server;
    // The expected model digest is computed from these bytes. A test that changes either the
    // served body or model_sha256 therefore reaches the mismatch path.
    std::string model = std::string(300000, 'm');
    speech::SetupPlaces places;
    // Each progress percentage reported by the run, in order.
    std::vector<int> posted;

    SetupRun() {
        // Rooted at /repo so that kZipPath lies inside the repository, which release_asset
        // requires.
        places.sources.repository = server.base() + "/repo";
        places.models_url = server.base() + "/models";
        places.speech_folder = tmp.path / "local" / "speech";
        places.own_folders = {tmp.path / "own", places.speech_folder};
        places.settings_file = tmp.path / "roaming" / "settings.json";
        places.model_sha256 = updater::sha256_hex(model);
        // The good runtime is served from the start, so each test only overrides the part it
        // breaks.
        serve_runtime(make_zip(runtime_dir(tmp.path), {"whisper-cli", "WHISPER-LICENSE"}));
        server.answer("/models/ggml-base.bin", {200, model});
    }
    // The checksum text is the lowercase hex digest followed by a suffix, by default two spaces, a
    // name and a newline. ChecksumForms varies that suffix.
    void serve_runtime(const std::string& zip, std::string checksum_suffix = "  x.zip\n") {
        server.answer(kZipPath, {200, zip});
        server.answer(kZipPath + ".sha256", {200, updater::sha256_hex(zip) + checksum_suffix});
    }
    // With no program passed in, the runtime archive is downloaded. Tests that pass one see the
    // archive left unrequested (PresentModelKept checks this) while the model step still runs.
    pv::Status run(std::optional<fs::path> found = std::nullopt) {
        return speech::install_runtime_and_model(
            found,
            [this](std::uint8_t p) {
                // Recording each post and always returning true lets the tests check the whole
                // sequence of percentages.
                posted.push_back(p);
                return true;
            },
            places);
    }
    // Names in the speech folder that a run must never leave behind.
    std::vector<std::string> leftovers() const {
        std::vector<std::string> out;
        std::error_code ec;
        // The error_code form makes a missing speech folder yield an empty list instead of
        // throwing.
        for (fs::directory_iterator it(places.speech_folder, ec), end; !ec && it != end; it.increment(ec)) {
            std::string n = it->path().filename().string();
            // rfind(prefix, 0) can only match at position 0, so it is a prefix test.
            if (n.rfind(".runtime-", 0) == 0 || n.ends_with(".part")) out.push_back(n);
        }
        return out;
    }
};

TEST(SpeechSetup, FullRunInstallsProgramModelAndSettings) {
    SetupRun s;
    ASSERT_TRUE(s.run().ok()) << s.run().error().full_text();
    const fs::path program = s.places.speech_folder / "whisper-cli";
    struct stat st {};
    ASSERT_EQ(::stat(program.c_str(), &st), 0);
    // Only the permission bits are compared: the installed program must end up as rwxr-xr-x.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_EQ(read_file(s.places.speech_folder / "WHISPER-LICENSE"), "MIT");
    EXPECT_EQ(read_file(s.places.speech_folder / "ggml-base.bin"), s.model);
    // Settings come out with two-space indentation and keys in alphabetical order. A downloaded
    // runtime is recorded as the bare name "whisper-cli" and the model as its full path.
    EXPECT_EQ(
        read_file(s.places.settings_file),
        "{\n  \"speech_language\": \"auto\",\n  \"whisper\": \"whisper-cli\",\n  \"whisper_model\": \"" +
            (s.places.speech_folder / "ggml-base.bin").string() + "\"\n}");
    EXPECT_TRUE(s.leftovers().empty());
    // Declared length: the percentages rise, each once, never past 99.
    ASSERT_FALSE(s.posted.empty());
    // Strictly rising means no percentage is posted twice.
    for (std::size_t i = 1; i < s.posted.size(); ++i) EXPECT_LT(s.posted[i - 1], s.posted[i]);
    EXPECT_LE(s.posted.back(), 99);
}

// Every case breaks one part of the runtime step on a fresh run. It checks the exact error,
// whether the archive was requested, that keep.txt is the only name left in the speech folder, and
// that no settings file appears.
TEST(SpeechSetup, RuntimeFailuresLeaveTheSpeechFolderAsItWas) {
    struct Case {
        const char* name;
        std::function<void(SetupRun&)> arrange;
        std::string want;
        // False for cases that fail on the checksum file alone. This shows the .sha256 is fetched
        // and parsed before the archive is requested.
        bool archive_asked = true;
    };
    auto zip_of = [](SetupRun& s, std::function<std::vector<std::string>(const fs::path&)> fill) {
        fs::path d = s.tmp.path / "bad";
        fs::create_directories(d);
        return make_zip(d, fill(d));
    };
    const std::vector<Case> cases = {
        {"checksum 404",
         [](SetupRun& s) {
             s.server.answer(kZipPath + ".sha256", {404, "no"});
         },
         "this version's speech runtime isn't published", false},
        {"server error",
         [](SetupRun& s) {
             s.server.answer(kZipPath + ".sha256", {503, "busy"});
         },
         "GitHub answered 503", false},
        {"no repository set", [](SetupRun& s) { s.places.sources.repository.clear(); },
         "couldn't reach GitHub (PYRVANE_RELEASES_URL is not set)", false},
        {"wrong archive digest",
         [](SetupRun& s) {
             // A well-formed digest that differs from the archive's. archive_asked stays true, so
             // the mismatch is caught only after the archive has been downloaded.
             s.server.answer(kZipPath + ".sha256", {200, std::string(64, 'a')});
         },
         "the speech runtime didn't match its checksum: release checksum does not match; nothing installed"},
        {"checksum not UTF-8",
         [](SetupRun& s) {
             // A lone byte that is not valid UTF-8. It is rejected as text before any archive
             // request.
             s.server.answer(kZipPath + ".sha256", {200, "\xff"});
         },
         "invalid checksum: invalid utf-8 sequence of 1 bytes from index 0", false},
        {"extra file",
         [&](SetupRun& s) {
             s.serve_runtime(zip_of(s, [](const fs::path& d) {
                 // Builds the good runtime in a sibling folder x and copies it in, so the archive
                 // differs from a good one only by the extra README.
                 runtime_dir(d.parent_path() / "x");
                 fs::copy(d.parent_path() / "x" / "zip", d, fs::copy_options::recursive);
                 write_file(d / "README", "r");
                 return std::vector<std::string>{"whisper-cli", "WHISPER-LICENSE", "README"};
             }));
         },
         "the speech runtime download has unexpected contents"},
        {"a folder",
         [&](SetupRun& s) {
             s.serve_runtime(zip_of(s, [](const fs::path& d) {
                 // The program sits under bin, so the archive's top level holds a folder where the
                 // program should be.
                 fs::create_directories(d / "bin");
                 fs::copy_file(PV_FAKE_WHISPER, d / "bin" / "whisper-cli");
                 write_file(d / "WHISPER-LICENSE", "MIT");
                 return std::vector<std::string>{"bin", "WHISPER-LICENSE"};
             }));
         },
         "the speech runtime download has unexpected contents"},
        {"program is a link",
         [&](SetupRun& s) {
             s.serve_runtime(zip_of(s, [](const fs::path& d) {
                 // The archive stores the link itself. It is refused even though its target
                 // exists.
                 fs::create_symlink("/bin/true", d / "whisper-cli");
                 write_file(d / "WHISPER-LICENSE", "MIT");
                 return std::vector<std::string>{"whisper-cli", "WHISPER-LICENSE"};
             }));
         },
         "the speech runtime download contains links or folders"},
        {"not an ELF program",
         [&](SetupRun& s) {
             s.serve_runtime(zip_of(s, [](const fs::path& d) {
                 // The listing is right but the program is shell text rather than an ELF binary,
                 // so only the architecture check can reject it.
                 write_file(d / "whisper-cli", "#!/bin/sh\necho hi\n");
                 write_file(d / "WHISPER-LICENSE", "MIT");
                 return std::vector<std::string>{"whisper-cli", "WHISPER-LICENSE"};
             }));
         },
         "release program is not native to this Linux architecture"},
        {"not a zip", [](SetupRun& s) { s.serve_runtime("not an archive at all"); },
         "the speech runtime download isn't a valid archive"},
    };
    // A new SetupRun per case keeps overrides, served files and request logs from leaking between
    // cases.
    for (const auto& c : cases) {
        SetupRun s;
        fs::create_directories(s.places.speech_folder);
        // Placed before the run, so the later listing proves a failure neither deletes existing
        // files nor leaves new ones.
        write_file(s.places.speech_folder / "keep.txt", "k");
        c.arrange(s);
        auto got = s.run();
        ASSERT_FALSE(got.ok()) << c.name;
        EXPECT_EQ(got.error().full_text(), c.want) << c.name;
        EXPECT_EQ(s.server.asked(kZipPath), c.archive_asked) << c.name;
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(s.places.speech_folder))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"keep.txt"}) << c.name;
        EXPECT_FALSE(fs::exists(s.places.settings_file)) << c.name;
    }
}

TEST(SpeechSetup, ChecksumForms) {
    // Three suffixes times two letter cases make six runs: a bare digest, a file name ending in
    // CRLF, and a trailing space and newline, each in lower and upper hex.
    for (std::string suffix : {"", "  Vesmark-Pyrvane-whisper-linux-x86_64.zip\r\n", " \n"}) {
        for (bool upper : {false, true}) {
            SetupRun s;
            // These are the bytes the constructor already serves, so the digest computed here
            // matches the archive exactly.
            std::string zip = read_file(s.tmp.path / "zip" / "out.zip");
            std::string digest = updater::sha256_hex(zip);
            if (upper)
                for (auto& ch : digest) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            s.server.answer(kZipPath + ".sha256", {200, digest + suffix});
            auto got = s.run();
            EXPECT_TRUE(got.ok()) << upper << suffix << ": " << got.error().full_text();
        }
    }
}

TEST(SpeechSetup, ModelStepEdges) {
    {  // no declared length: counted against the assumed size, one post per change
        SetupRun s;
        s.server.answer("/models/ggml-base.bin", {200, s.model, true});
        // Passing a found program skips the runtime step, so every post here comes from the model
        // download.
        ASSERT_TRUE(s.run(s.tmp.path / "own" / "whisper-cli").ok());
        EXPECT_EQ(s.posted, std::vector<int>{0});  // 300 kB of 148 MB
    }
    {  // wrong digest: nothing in place, no part file
        SetupRun s;
        // The model is still downloaded, then refused against this digest.
        s.places.model_sha256 = std::string(64, '0');
        auto got = s.run(s.tmp.path / "own" / "whisper-cli");
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().full_text(), "the downloaded speech model didn't match its checksum");
        EXPECT_FALSE(fs::exists(s.places.speech_folder / "ggml-base.bin"));
        EXPECT_TRUE(s.leftovers().empty());
    }
    {  // uppercase expected digest is accepted
        SetupRun s;
        // Only the expected digest is uppercased. The run succeeding shows the comparison ignores
        // letter case.
        for (auto& ch : s.places.model_sha256)
            ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        EXPECT_TRUE(s.run(s.tmp.path / "own" / "whisper-cli").ok());
    }
    {  // stale part files go, other files stay
        SetupRun s;
        fs::create_directories(s.places.speech_folder);
        // Removed because it has both the ".model-" prefix and the ".part" suffix. The next two
        // files each have only one of the two and are kept.
        write_file(s.places.speech_folder / ".model-old.part", "x");
        write_file(s.places.speech_folder / ".model-notes", "keep");
        write_file(s.places.speech_folder / "other.part", "keep");
        ASSERT_TRUE(s.run(s.tmp.path / "own" / "whisper-cli").ok());
        EXPECT_FALSE(fs::exists(s.places.speech_folder / ".model-old.part"));
        EXPECT_TRUE(fs::exists(s.places.speech_folder / ".model-notes"));
        EXPECT_TRUE(fs::exists(s.places.speech_folder / "other.part"));
    }
    {  // server answers 500; unset address
        SetupRun s;
        s.server.answer("/models/ggml-base.bin", {500, "down"});
        auto got = s.run(s.tmp.path / "own" / "whisper-cli");
        EXPECT_EQ(got.error().full_text(), "the speech model's server answered 500");
        // With the address cleared, the error names the environment variable instead of a status.
        s.places.models_url.clear();
        got = s.run(s.tmp.path / "own" / "whisper-cli");
        EXPECT_EQ(got.error().full_text(),
                  "couldn't reach the speech model's server (PYRVANE_MODELS_URL is not set)");
        EXPECT_TRUE(s.leftovers().empty());
    }
}

// The settings already point at an existing model and a program is passed in, so neither the model
// nor the archive is fetched. Other keys survive, whisper becomes the full found path, and the
// file is rewritten in the sorted, indented form.
TEST(SpeechSetup, PresentModelKeptAndSettingsWrittenBack) {
    SetupRun s;
    fs::path model = s.tmp.path / "mine.bin";
    write_file(model, "mine");
    fs::create_directories(s.places.settings_file.parent_path());
    write_file(s.places.settings_file, "{\"whisper_model\": \"" + model.string() +
                                           "\", \"speech_language\": \"de\", \"terminal\": \"xterm\"}");
    fs::path on_path = s.tmp.path / "bin" / "whisper-cli";
    ASSERT_TRUE(s.run(on_path).ok());
    EXPECT_FALSE(s.server.asked("/models/ggml-base.bin"));
    EXPECT_FALSE(s.server.asked(kZipPath));
    EXPECT_EQ(read_file(s.places.settings_file),
              "{\n  \"speech_language\": \"de\",\n  \"terminal\": \"xterm\",\n  \"whisper\": \"" +
                  on_path.string() + "\",\n  \"whisper_model\": \"" + model.string() + "\"\n}");
}

TEST(SpeechSetup, DamagedSettingsAreNeverOverwritten) {
    // Text that is not JSON, and JSON that is not an object. Both make the run fail and leave the
    // file byte for byte as it was.
    for (std::string text : {"{not json", "[1, 2]"}) {
        SetupRun s;
        fs::create_directories(s.places.settings_file.parent_path());
        write_file(s.places.settings_file, text);
        auto got = s.run(s.tmp.path / "own" / "whisper-cli");
        ASSERT_FALSE(got.ok()) << text;
        EXPECT_EQ(read_file(s.places.settings_file), text);
    }
}

TEST(SpeechSetup, ReleaseAssetOutsideTheRepositoryIsNotFetched) {
    SetupRun s;
    speech::SetupClient client;
    // A URL outside the repository is refused before any request, which the next check confirms.
    auto got = speech::release_asset(client, s.places.sources, s.server.base() + "/elsewhere/x.zip", 100);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), "the speech runtime download is outside Pyrvane's release repository");
    EXPECT_FALSE(s.server.asked("/elsewhere/x.zip"));
    s.server.answer("/repo/releases/download/big", {200, std::string(5000, 'b')});
    // The size limit is smaller than the 5000-byte body, so the fetch fails with the limit in the
    // message.
    got = speech::release_asset(client, s.places.sources, s.server.base() + "/repo/releases/download/big",
                                4096);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().full_text(), "the answer is larger than 4096 bytes");
}

// The shipped program checks the model against its pinned digest whatever
// its environment says; only a test sets another digest on its places.
TEST(SpeechSetup, ModelDigestIsNotTakenFromTheEnvironment) {
    desktop_test::ScopedEnv env;
    env.set("PYRVANE_TEST_SPEECH_MODEL_SHA256", std::string(64, '0'));
    // Setting the variable has no effect: current_setup_places still carries the compiled-in
    // kModelSha256.
    EXPECT_EQ(speech::current_setup_places().model_sha256, speech::kModelSha256);
}

TEST(SpeechSetup, ListingLines) {
    using V = std::vector<std::string>;
    // Lines split on \n with one trailing \r removed. A final empty piece after the last newline
    // is dropped, inner empty lines are kept, a \r in mid-line stays, and empty text gives no
    // lines.
    const std::vector<std::pair<std::string, V>> cases = {
        {"whisper-cli\nWHISPER-LICENSE\n", {"whisper-cli", "WHISPER-LICENSE"}},
        {"whisper-cli\r\nWHISPER-LICENSE\r\n", {"whisper-cli", "WHISPER-LICENSE"}},
        {"whisper-cli\nWHISPER-LICENSE", {"whisper-cli", "WHISPER-LICENSE"}},
        {"a\n\nb\n", {"a", "", "b"}},
        {"a\rb\n", {"a\rb"}},
        {"", {}},
    };
    for (const auto& [text, want] : cases) {
        auto got = speech::listing_lines(text);
        ASSERT_TRUE(got.ok()) << text;
        EXPECT_EQ(*got, want) << text;
    }
    // Input that is not UTF-8 fails instead of being split.
    EXPECT_FALSE(speech::listing_lines("\xff\n").ok());
}

}  // namespace
