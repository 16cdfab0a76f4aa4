// The update check against a fake download site and release repository on
// loopback.
#include "updater/fetch.h"

#include <gtest/gtest.h>

#include <map>

#include "support/http_fake.h"

namespace {

using desktop_test::HttpFake;
using desktop_test::HttpReply;

// The bundle name the check expects here; a manifest naming the aarch64 bundle counts as unusable.
const std::string kAsset = "Vesmark-Pyrvane-linux-x86_64.tar.gz";

// Builds Sources from a lookup over a local map instead of the process environment, so each test
// points both variables at its own fake server. The lambda hands out pointers into the map's
// strings, which stay valid only while env lives, that is, for the sources_from call.
updater::Sources sources_of(const HttpFake& fake) {
    std::map<std::string, std::string> env = {{"PYRVANE_DOWNLOADS_URL", fake.base() + "/site/download/"},
                                              {"PYRVANE_RELEASES_URL", fake.base() + "/repo"}};
    return updater::sources_from([&](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    });
}

// A site manifest with a linux entry and a windows entry; "abc123" is only reported back by
// fetch_manifest and never compared with any bytes in these tests.
std::string manifest(const std::string& version, const std::string& file, const std::string& url) {
    return R"({"linux":{"version":")" + version + R"(","update":{"file":")" + file + R"(","url":")" + url +
           R"(","sha256":"abc123"}},"windows":{"version":"9.9.9"}})";
}

// A repository answer whose asset list holds an unrelated zip, the bundle and its ".sha256"
// companion, both under base/repo/releases/download/tag/, so the bundle and its checksum have to
// be picked out by name.
std::string repository(const std::string& base, const std::string& tag = "v0.6.17") {
    return R"({"tag_name":")" + tag + R"(","assets":[{"name":"other.zip","browser_download_url":"x"},)" +
           R"({"name":")" + kAsset + R"(","browser_download_url":")" + base + "/repo/releases/download/" +
           tag + "/" + kAsset + R"("},{"name":")" + kAsset + R"(.sha256","browser_download_url":")" + base +
           "/repo/releases/download/" + tag + "/" + kAsset + R"(.sha256"}]})";
}

TEST(UpdateCheck, GoodManifestGivesTheSiteRelease) {
    HttpFake fake;
    std::string url = fake.base() + "/site/download/0.6.17/" + kAsset;
    fake.answer("/site/download/latest.json", {200, manifest("0.6.17", kAsset, url)});
    auto found = updater::fetch_manifest(sources_of(fake));
    ASSERT_TRUE(found.ok()) << found.error().full_text();
    const auto* site = std::get_if<updater::SiteRelease>(&*found);
    ASSERT_NE(site, nullptr);
    EXPECT_EQ(site->version, "0.6.17");
    EXPECT_EQ(site->url, url);
    EXPECT_EQ(site->sha256, "abc123");
    auto seen = fake.seen();
    // A single request: the site manifest was usable, so the repository is never asked.
    ASSERT_EQ(seen.size(), 1u);  // the repository is not asked
    // The update check names itself with this User-Agent; the install test checks that downloads
    // send no such agent.
    EXPECT_EQ(seen[0].user_agent, "Vesmark-Pyrvane");
}

TEST(UpdateCheck, UnusableSiteFallsBackToTheRepository) {
    HttpFake fake;
    const std::string good_url = fake.base() + "/site/download/0.6.17/" + kAsset;
    // Appending 70,000 spaces pushes a valid manifest over the 65,536-byte limit that the case
    // names.
    const std::string big(70000, ' ');
    struct Case {
        const char* what;
        HttpReply site;
    };
    // Each case spoils the site manifest in one way; none of them is reported as an error, each
    // must fall back to the same repository release.
    const Case cases[] = {
        {"another processor's bundle",
         {200, manifest("0.6.17", "Vesmark-Pyrvane-linux-aarch64.tar.gz", good_url)}},
        {"a url outside the trusted prefixes",
         {200, manifest("0.6.17", kAsset, "https://elsewhere.example/b.tgz")}},
        {"a url beside the download folder",
         {200, manifest("0.6.17", kAsset, fake.base() + "/site/downloads")}},
        {"a version with a slash", {200, manifest("0.6/17", kAsset, good_url)}},
        {"no entry for this platform", {200, R"({"windows":{"version":"0.6.17"}})"}},
        {"sha256 not a string",
         {200, R"({"linux":{"version":"0.6.17","update":{"file":")" + kAsset + R"(","url":")" + good_url +
                   R"(","sha256":7}}})"}},
        {"an error status", {503, manifest("0.6.17", kAsset, good_url)}},
        {"not JSON", {200, "<html>"}},
        {"over 65,536 bytes", {200, manifest("0.6.17", kAsset, good_url) + big}},
    };
    // The repository answer is set once; only the site answer is replaced on each pass over the
    // same fake.
    fake.answer("/repo/releases/latest", {200, repository(fake.base())});
    for (const auto& c : cases) {
        fake.answer("/site/download/latest.json", c.site);
        auto found = updater::fetch_manifest(sources_of(fake));
        ASSERT_TRUE(found.ok()) << c.what << ": " << found.error().full_text();
        const auto* repo = std::get_if<updater::RepositoryRelease>(&*found);
        ASSERT_NE(repo, nullptr) << c.what;
        // The repository release keeps the tag with its "v", while a site release keeps the bare
        // version.
        EXPECT_EQ(repo->version, "v0.6.17") << c.what;
        EXPECT_EQ(repo->url, fake.base() + "/repo/releases/download/v0.6.17/" + kAsset) << c.what;
        // The checksum address is the bundle's address plus ".sha256", as repository() lists it.
        EXPECT_EQ(repo->checksum_url, repo->url + ".sha256") << c.what;
    }
}

TEST(UpdateCheck, RepositoryFailuresAreReturned) {
    // With no site manifest every check falls through to the repository, so its failures come back
    // as errors instead of being hidden.
    HttpFake fake;  // the site has no manifest: 404
    const std::string prefix = fake.base() + "/repo/releases/download/";
    struct Case {
        const char* what;
        HttpReply answer;
        const char* error;
    };
    const Case cases[] = {
        {"no tag", {200, R"({"assets":[]})"}, "release version missing"},
        {"a number as tag", {200, R"({"tag_name":17,"assets":[]})"}, "release version missing"},
        {"a slash", {200, R"({"tag_name":"v0.6/17","assets":[]})"}, "invalid release version"},
        {"a backslash", {200, R"({"tag_name":"v0.6\\17","assets":[]})"}, "invalid release version"},
        {"81 bytes",
         {200, R"({"tag_name":")" + std::string(81, '1') + R"(","assets":[]})"},
         "invalid release version"},
        {"assets not an array", {200, R"({"tag_name":"v0.6.17","assets":{}})"}, "No release assets"},
        {"no assets", {200, R"({"tag_name":"v0.6.17"})"}, "No release assets"},
        {"no bundle",
         {200, R"({"tag_name":"v0.6.17","assets":[]})"},
         "The latest published release has no Linux build yet"},
        {"no checksum companion",
         {200, R"({"tag_name":"v0.6.17","assets":[{"name":")" + kAsset + R"(","browser_download_url":")" +
                   prefix + R"(b"}]})"},
         "The latest published release has no Linux build yet"},
        {"address not a string",
         {200,
          R"({"tag_name":"v0.6.17","assets":[{"name":")" + kAsset + R"(","browser_download_url":null}]})"},
         "The latest published release has no Linux build yet"},
        {"an outside address",
         {200, R"({"tag_name":"v0.6.17","assets":[{"name":")" + kAsset +
                   R"(","browser_download_url":"https://elsewhere.example/b"}]})"},
         "release download is outside Pyrvane's release repository"},
        {"an error status",
         {500, "{}"},
         "couldn't reach Pyrvane's release repository: the server answered with status 500"},
        {"not JSON",
         {200, "nope"},
         "couldn't reach Pyrvane's release repository: expected ident at line 1 column 2"},
    };
    // The same fake is reused; each pass only replaces the repository answer.
    for (const auto& c : cases) {
        fake.answer("/repo/releases/latest", c.answer);
        auto found = updater::fetch_manifest(sources_of(fake));
        ASSERT_FALSE(found.ok()) << c.what;
        // full_text puts "couldn't reach Pyrvane's release repository: " before transport and
        // parse errors only; content errors such as a missing tag or a missing build come back
        // without it.
        EXPECT_EQ(found.error().full_text(), c.error) << c.what;
    }
}

// The padding alone is 2,097,152 bytes, so the whole answer is over the limit named in the
// message.
TEST(UpdateCheck, RepositoryOverTheSizeLimitFails) {
    HttpFake fake;
    fake.answer("/repo/releases/latest", {200, repository(fake.base()) + std::string(2097152, ' ')});
    auto found = updater::fetch_manifest(sources_of(fake));
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().full_text(),
              "couldn't reach Pyrvane's release repository: the answer is larger than 2097152 bytes");
}

// With neither variable set, any() is false and fetch_manifest fails at the repository step,
// naming the unset variable.
TEST(UpdateCheck, UnsetSources) {
    updater::Sources none = updater::sources_from([](const char*) -> const char* { return nullptr; });
    EXPECT_FALSE(none.any());
    auto found = updater::fetch_manifest(none);
    ASSERT_FALSE(found.ok());
    EXPECT_EQ(found.error().full_text(),
              "couldn't reach Pyrvane's release repository: PYRVANE_RELEASES_URL is not set");
}

TEST(UpdateCheck, SourcesFromTheEnvironment) {
    struct Case {
        const char* downloads;
        const char* releases;
        std::string site_folder;
        std::string repository;
        std::string problem;
    };
    const Case cases[] = {
        {"https://dl.example/download/", "https://git.example/o/r", "https://dl.example/download/",
         "https://git.example/o/r", ""},
        {"https://dl.example/download", "https://git.example/o/r/", "https://dl.example/download/",
         "https://git.example/o/r", ""},
        {"http://dl.example/download/", "http://git.example/o/r", "", "",
         "PYRVANE_RELEASES_URL is not an https address"},
        {"http://127.0.0.1:9/d/", "http://localhost:9/r", "http://127.0.0.1:9/d/", "http://localhost:9/r",
         ""},
        {"", nullptr, "", "", "PYRVANE_RELEASES_URL is not set"},
    };
    for (const auto& c : cases) {
        auto sources = updater::sources_from([&](const char* name) -> const char* {
            return std::string_view(name) == "PYRVANE_DOWNLOADS_URL" ? c.downloads : c.releases;
        });
        // A case's downloads address labels its failures; it is null in none of the cases.
        EXPECT_EQ(sources.site_folder, c.site_folder) << c.downloads;
        EXPECT_EQ(sources.repository, c.repository) << c.downloads;
        EXPECT_EQ(sources.repository_problem, c.problem) << c.downloads;
    }
}

// Per the cases, an address is trusted only when it starts with the site folder or with the
// repository plus "/releases/download/". The match is plain text, so "/download" without its
// slash, "/downloads", "/r2" and an upper-case scheme are all refused.
TEST(UpdateCheck, TrustedPrefixes) {
    updater::Sources s;
    s.site_folder = "https://dl.example/download/";
    s.repository = "https://git.example/o/r";
    struct Case {
        const char* url;
        bool trusted;
    };
    const Case cases[] = {
        {"https://git.example/o/r/releases/download/v1/b.tar.gz", true},
        {"https://git.example/o/r/releases/download/", true},
        {"https://git.example/o/r/releases/latest", false},
        {"https://git.example/o/r2/releases/download/v1/b", false},
        {"https://dl.example/download/1/b.tar.gz", true},
        {"https://dl.example/download/", true},
        {"https://dl.example/download", false},
        {"https://dl.example/downloads/b", false},
        {"HTTPS://dl.example/download/b", false},  // plain text, no normalising
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::is_release_url(s, c.url), c.trusted) << c.url;
    // Empty Sources must trust nothing: neither the empty address nor a bare "/releases/download/"
    // path passes.
    EXPECT_FALSE(updater::is_release_url(updater::Sources{}, ""));
    EXPECT_FALSE(updater::is_release_url(updater::Sources{}, "/releases/download/x"));
}

}  // namespace
