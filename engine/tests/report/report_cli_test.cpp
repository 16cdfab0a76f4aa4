// `pyrvane-engine report` through the real program in a made-up home folder:
// the outcome line, the saved file, the details on standard input, and the
// upload against fake storage and table services on a loopback port.
#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/json/writer.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Ran;
using testing_support::TempDir;

const std::string kAnonKey = "anon.key.for-tests";

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string base64url(std::string_view bytes) {
    static const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::uint32_t acc = 0;
    int bits = 0;
    for (unsigned char b : bytes) {
        acc = (acc << 8) | b;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            out += kAlphabet[(acc >> bits) & 63];
        }
    }
    if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 63];
    return out;
}

std::string user_token(std::string_view payload) {
    return "eyJhbGciOiJIUzI1NiJ9." + base64url(payload) + ".c2lnbmF0dXJl";
}

// One made-up user: home, support folder and a private tmux folder.
struct Home {
    TempDir dir;
    fs::path home() const { return dir.path() / "home"; }
    Home() { fs::create_directories(home()); }
    std::vector<std::string> env(std::vector<std::string> more = {}) const {
        std::vector<std::string> e = {"HOME=" + home().string(),
                                      "USERPROFILE=" + home().string(),
                                      "LOCALAPPDATA=" + (dir.path() / "local").string(),
                                      "TMUX_TMPDIR=" + dir.path().string(),
                                      "PYRVANE_ACCOUNT_URL=",
                                      "PYRVANE_ACCOUNT_KEY=",
                                      "PYRVANE_REPORT_TOKEN="};
        // A later entry replaces an earlier one of the same name.
        for (const std::string& m : more) {
            const std::string name = m.substr(0, m.find('=') + 1);
            std::erase_if(e, [&](const std::string& x) { return x.starts_with(name); });
            e.push_back(m);
        }
        return e;
    }
};

const std::regex kSavedLine(
    R"re(\{"code":"(PYR-[0-9A-F]{8})","error":"([^"]*)","saved":"([^"]*)","sent":false\}\n)re");

TEST(ReportCli, SaveOnly) {
    Home h;
    fs::create_directories(h.home() / "Desktop");
    fs::create_directories(h.dir.path() / "local/Vesmark Pyrvane/logs");
    std::ofstream(h.dir.path() / "local/Vesmark Pyrvane/logs/engine.log") << "a log line\n";
    const Ran ran = testing_support::run_engine(
        {"report", "--save-only", "--app", "linux", "--app-version", "1.0"}, "details\n", h.env());
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
    EXPECT_EQ(m[2], "not sent (saved only)");
    const fs::path saved = h.home() / "Desktop" / ("Vesmark Pyrvane report " + m[1].str() + ".txt");
    EXPECT_EQ(m[3], saved.string());
    struct stat st {};
    ASSERT_EQ(::stat(saved.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string text = read_file(saved);
    const fs::path support = h.dir.path() / "local/Vesmark Pyrvane";
    const std::vector<std::string> order = {
        "Vesmark Pyrvane problem report " + m[1].str() + "\n",
        "\nApp: linux 1.0\nEngine: 0.6.16\nSystem: ",
        " (x86_64)\n",
        "\n== From the app ==\ndetails\n",
        "\n== Pyrvane's folder (" + support.string() + ") ==\nlogs  folder\n",
        "\n== Agents Pyrvane can start ==\nInstalled: ",
        "\n== Pyrvane's sessions (tmux -L pyrvane) ==\n",
        "\n== Agents' latest hook events ==\nnone\n",
        "\n== " + (support / "logs/engine.log").string() + " (11 bytes) ==\na log line\n\n",
    };
    std::size_t at = 0;
    for (const std::string& part : order) {
        const auto found = text.find(part, at);
        ASSERT_NE(found, std::string::npos) << part << "\n---\n" << text;
        at = found + part.size();
    }
}

TEST(ReportCli, SaveFolders) {
    struct Row {
        const char* name;
        std::vector<const char*> folders;
        const char* want;  // relative to home
    };
    static const Row kRows[] = {
        {"Desktop first", {"Desktop", "Downloads"}, "Desktop"},
        {"Downloads without a Desktop", {"Downloads"}, "Downloads"},
        {"the home folder itself", {}, ""},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Home h;
        for (const char* f : row.folders) fs::create_directories(h.home() / f);
        const Ran ran = testing_support::run_engine({"report", "--save-only"}, "", h.env());
        std::smatch m;
        ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
        const fs::path want = *row.want ? h.home() / row.want : h.home();
        EXPECT_EQ(fs::path(m[3].str()).parent_path(), want);
    }
}

TEST(ReportCli, NoWords) {
    Home h;
    const Ran ran = testing_support::run_engine({"report"}, "", h.env());
    ASSERT_EQ(ran.status, 0) << ran.err;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
    EXPECT_EQ(m[2], "sending the report to Vesmark: PYRVANE_ACCOUNT_URL is not set");
    EXPECT_NE(read_file(m[3].str()).find("\nApp:  \n"), std::string::npos);
}

TEST(ReportCli, InvalidDetails) {
    Home h;
    const Ran ran = testing_support::run_engine({"report", "--save-only"}, "ok \xff then", h.env());
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "");
    EXPECT_NE(ran.err.find("Error: reading the app's details\n"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("Caused by:"), std::string::npos) << ran.err;
    EXPECT_NE(ran.err.find("stream did not contain valid UTF-8"), std::string::npos) << ran.err;
    EXPECT_TRUE(fs::is_empty(h.home()));
}

// Details cut at 262,144 bytes inside a character lose that character; an
// invalid byte before the cut still fails.
TEST(ReportCli, DetailsCutInsideACharacter) {
    struct Row {
        const char* name;
        std::string input;
        int status;
        std::string want;  // the details in the report
    };
    const std::string a(262'143, 'a');
    const Row kRows[] = {
        {"a two-byte character across the limit", a + "\xC3\xA9 more", 0, a},
        {"a three-byte character across the limit", std::string(262'142, 'a') + "\xE2\x80\xA6", 0,
         std::string(262'142, 'a')},
        {"a four-byte character ending at the limit", std::string(262'140, 'a') + "\xF0\x9F\x98\x80" + "zz",
         0, std::string(262'140, 'a') + "\xF0\x9F\x98\x80"},
        {"exactly the limit", a + "b", 0, a + "b"},
        {"an invalid byte before the limit", "\xff" + a + "\xC3\xA9", 1, ""},
        {"a cut character without more input", a + "\xC3", 1, ""},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Home h;
        const Ran ran = testing_support::run_engine({"report", "--save-only"}, row.input, h.env());
        EXPECT_EQ(ran.status, row.status) << ran.err;
        if (row.status != 0) {
            EXPECT_EQ(ran.out, "");
            continue;
        }
        std::smatch m;
        ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
        const std::string text = read_file(m[3].str());
        const std::string section = "\n== From the app ==\n";
        const auto at = text.find(section);
        ASSERT_NE(at, std::string::npos);
        const auto end = text.find('\n', at + section.size());
        EXPECT_TRUE(text.substr(at + section.size(), end - at - section.size()) == row.want);
    }
}

// Fake storage and table services on a loopback port.
class Upload : public testing::Test {
protected:
    struct Seen {
        std::string path;
        std::string bearer;
        std::string apikey;
        std::string content_type;
        std::string upsert;
        std::string prefer;
        std::string body;
    };
    void SetUp() override {
        server.Post(R"(/storage/v1/object/log-reports/reports/(.+))",
                    [this](const httplib::Request& req, httplib::Response& res) {
                        std::lock_guard lock(mu);
                        uploads.push_back(seen(req));
                        const std::string bearer = req.get_header_value("Authorization");
                        res.status = bearer == "Bearer " + kAnonKey ? anon_status : user_status;
                    });
        server.Post("/rest/v1/log_reports", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mu);
            rows.push_back(seen(req));
            res.status = row_status;
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        for (int i = 0; i < 5000 && !server.is_running(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(server.is_running());
    }
    void TearDown() override {
        server.stop();
        thread.join();
    }
    static Seen seen(const httplib::Request& req) {
        return {req.path,
                req.get_header_value("Authorization"),
                req.get_header_value("apikey"),
                req.get_header_value("Content-Type"),
                req.get_header_value("x-upsert"),
                req.get_header_value("Prefer"),
                req.body};
    }
    Ran report(const std::string& token, std::vector<std::string> more = {}) {
        more.push_back("PYRVANE_ACCOUNT_URL=http://127.0.0.1:" + std::to_string(port) + "/");
        more.push_back("PYRVANE_ACCOUNT_KEY=" + kAnonKey);
        more.push_back("PYRVANE_REPORT_TOKEN=" + token);
        return testing_support::run_engine({"report", "--app", "linux", "--app-version", "2.1"}, "d",
                                           h.env(more));
    }
    static std::string code_of(const std::string& out) {
        std::smatch m;
        if (!std::regex_search(out, m, std::regex(R"re("code":"(PYR-[0-9A-F]{8})")re"))) return "";
        return m[1];
    }

    Home h;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::mutex mu;
    std::vector<Seen> uploads;
    std::vector<Seen> rows;
    int user_status = 200;
    int anon_status = 200;
    int row_status = 201;
};

TEST_F(Upload, AnonymousWithoutAToken) {
    const Ran ran = report("");
    ASSERT_EQ(ran.status, 0) << ran.err;
    const std::string code = code_of(ran.out);
    EXPECT_EQ(ran.out, "{\"code\":\"" + code + "\",\"sent\":true}\n");
    EXPECT_EQ(ran.err, "");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, "/storage/v1/object/log-reports/reports/" + code + ".txt");
    EXPECT_EQ(uploads[0].bearer, "Bearer " + kAnonKey);
    EXPECT_EQ(uploads[0].apikey, kAnonKey);
    EXPECT_EQ(uploads[0].content_type, "text/plain; charset=utf-8");
    EXPECT_EQ(uploads[0].upsert, "false");
    EXPECT_TRUE(uploads[0].body.starts_with("Vesmark Pyrvane problem report " + code + "\n"));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bearer, "Bearer " + kAnonKey);
    EXPECT_EQ(rows[0].prefer, "return=minimal");
    EXPECT_EQ(rows[0].content_type, "application/json; charset=utf-8");
    const std::regex row(
        R"re(\{"app_version":"2\.1","arch":"x86_64","code":"PYR-[0-9A-F]{8}","meta":\{"app":"linux","appVersion":"2\.1","engineVersion":"0\.6\.16","source":"pyrvane"\},"os":"linux[^"]*","storage_path":"reports/PYR-[0-9A-F]{8}\.txt","user_id":null\})re");
    EXPECT_TRUE(std::regex_match(rows[0].body, row)) << rows[0].body;
    EXPECT_TRUE(fs::is_empty(h.home()));
}

TEST_F(Upload, TheUsersToken) {
    struct Row {
        const char* name;
        std::string token;
        bool user;  // the token is the bearer
        const char* user_id;
    };
    const Row kRows[] = {
        {"a token with a user id", user_token(R"({"sub":"u-1","exp":1})"), true, "\"u-1\""},
        {"a padded middle part", "a." + base64url(R"({"sub":"u-2"})") + "==.b", true, "\"u-2\""},
        {"a middle part that is not base64url", "a.***.b", false, "null"},
        {"a sub that is not text", user_token(R"({"sub":5})"), false, "null"},
        {"no dot", "plain", false, "null"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        uploads.clear();
        rows.clear();
        const Ran ran = report(row.token);
        EXPECT_TRUE(ran.out.ends_with(",\"sent\":true}\n")) << ran.out;
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0].bearer, "Bearer " + (row.user ? row.token : kAnonKey));
        ASSERT_EQ(rows.size(), 1u);
        EXPECT_EQ(rows[0].bearer, uploads[0].bearer);
        EXPECT_TRUE(rows[0].body.ends_with(std::string("\"user_id\":") + row.user_id + "}")) << rows[0].body;
    }
}

TEST_F(Upload, RefusedTokenThenAnonymous) {
    user_status = 401;
    const Ran ran = report(user_token(R"({"sub":"u-1"})"));
    EXPECT_EQ(ran.out, "{\"code\":\"" + code_of(ran.out) + "\",\"sent\":true}\n");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[1].bearer, "Bearer " + kAnonKey);
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].bearer, "Bearer " + kAnonKey);
    EXPECT_TRUE(rows[0].body.ends_with("\"user_id\":null}")) << rows[0].body;
}

TEST_F(Upload, FailuresAreSaved) {
    struct Row {
        const char* name;
        int user_status;
        int anon_status;
        std::string token;
        std::size_t uploads;
        const char* error;
    };
    const Row kRows[] = {
        {"404 without a retry", 404, 404, user_token(R"({"sub":"u"})"), 1,
         "sending the report to Vesmark: HTTP status 404"},
        {"401 while anonymous", 200, 401, "", 1, "sending the report to Vesmark: HTTP status 401"},
        {"a refused retry", 403, 500, user_token(R"({"sub":"u"})"), 2,
         "sending the report to Vesmark: HTTP status 500"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        uploads.clear();
        rows.clear();
        user_status = row.user_status;
        anon_status = row.anon_status;
        const Ran ran = report(row.token);
        std::smatch m;
        ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
        EXPECT_EQ(m[2], row.error);
        EXPECT_TRUE(fs::exists(m[3].str()));
        EXPECT_EQ(uploads.size(), row.uploads);
        EXPECT_TRUE(rows.empty());
    }
}

TEST_F(Upload, RefusedRowStillSent) {
    row_status = 500;
    const Ran ran = report("");
    const std::string code = code_of(ran.out);
    EXPECT_EQ(ran.out, "{\"code\":\"" + code + "\",\"sent\":true}\n");
    EXPECT_EQ(ran.err,
              "report " + code + ": the file was sent, its log_reports row wasn't: HTTP status 500\n");
}

TEST_F(Upload, SaveFailsToo) {
    anon_status = 404;
    const fs::path missing = h.dir.path() / "gone";
    const Ran ran = report("", {"HOME=" + missing.string(), "USERPROFILE=" + missing.string()});
    const std::string code = code_of(ran.out);
    EXPECT_EQ(ran.out,
              "{\"code\":\"" + code +
                  "\",\"error\":\"sending the report to Vesmark: HTTP status 404; couldn't save it either: "
                  "writing " +
                  (missing / ("Vesmark Pyrvane report " + code + ".txt")).string() +
                  ": No such file or directory\",\"sent\":false}\n");
}

TEST(ReportCli, NoServiceListening) {
    Home h;
    // Port 1 of the loopback address: nobody listens there.
    const Ran ran = testing_support::run_engine(
        {"report"}, "", h.env({"PYRVANE_ACCOUNT_URL=http://127.0.0.1:1", "PYRVANE_ACCOUNT_KEY=k"}));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
    EXPECT_TRUE(m[2].str().starts_with("sending the report to Vesmark: ")) << m[2];
}

TEST(ReportCli, PlainHttpOnlyOnLoopback) {
    Home h;
    const Ran ran = testing_support::run_engine(
        {"report"}, "", h.env({"PYRVANE_ACCOUNT_URL=http://example.com", "PYRVANE_ACCOUNT_KEY=k"}));
    std::smatch m;
    ASSERT_TRUE(std::regex_match(ran.out, m, kSavedLine)) << ran.out;
    EXPECT_EQ(m[2], "sending the report to Vesmark: PYRVANE_ACCOUNT_URL is not an https address");
}

}  // namespace
