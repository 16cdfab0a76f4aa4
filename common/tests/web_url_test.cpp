// The web address parser against a corpus of inputs and what a WHATWG URL
// implementation made of them (common/tests/data/url_corpus.tsv, written by
// make_url_corpus.js beside it).
#include "common/web_url.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "common/json/reader.h"

namespace {

struct CorpusRow {
    int line = 0;
    std::string input;
    std::optional<std::string> href;  // none: the input does not parse
};

std::string json_string(const std::string& text) {
    auto v = pv::json::parse(text);
    if (!v.ok() || !v->is_string()) return "<bad corpus field>";
    return v->as_string();
}

std::vector<CorpusRow> read_corpus() {
    std::ifstream in(std::string(PV_TEST_DATA_DIR) + "/url_corpus.tsv");
    std::vector<CorpusRow> rows;
    std::string line;
    for (int n = 1; std::getline(in, line); ++n) {
        const std::size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        CorpusRow row;
        row.line = n;
        row.input = json_string(line.substr(0, tab));
        const std::string out = line.substr(tab + 1);
        if (out != "FAIL") row.href = json_string(out);
        rows.push_back(std::move(row));
    }
    return rows;
}

// Inputs where the reference implementation leaves part of the bidi rule of
// IDNA aside, which the standard applies: a right-to-left label that starts
// with a left-to-right letter or a digit. The parser refuses them.
const std::set<std::string> kKnownDifferences = {
    "http://a\u0645.com/",
    "https://a\u0645.com/p?q",
    "http://\u0669\u0661.com/",
    "https://\u0669\u0661.com/p?q",
};

TEST(WebUrl, Corpus) {
    const std::vector<CorpusRow> rows = read_corpus();
    ASSERT_GT(rows.size(), 700u);
    int compared = 0;
    for (const CorpusRow& row : rows) {
        if (kKnownDifferences.count(row.input)) continue;
        SCOPED_TRACE("url_corpus.tsv line " + std::to_string(row.line));
        const std::optional<pv::WebUrl> url = pv::parse_web_url(row.input);
        if (!row.href) {
            EXPECT_FALSE(url.has_value()) << "parsed as " << url->href();
        } else {
            ASSERT_TRUE(url.has_value()) << "expected " << *row.href;
            EXPECT_EQ(url->href(), *row.href);
        }
        ++compared;
    }
    EXPECT_EQ(compared + kKnownDifferences.size(), rows.size());
}

TEST(WebUrl, KnownDifferencesAreRefused) {
    for (const std::string& input : kKnownDifferences) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(pv::parse_web_url(input).has_value());
    }
}

// What the href alone cannot show: the parts of the user info.
TEST(WebUrl, UserInfoParts) {
    struct Row {
        const char* name;
        const char* input;
        const char* username;
        const char* password;
        bool password_marked;
    };
    static const Row kRows[] = {
        {"userinfo-1.1", "http://example.com/", "", "", false},
        {"userinfo-1.2", "http://@example.com/", "", "", false},
        {"userinfo-1.3", "http://:@example.com/", "", "", true},
        {"userinfo-1.4", "http://u:@example.com/", "u", "", true},
        {"userinfo-1.5", "http://:p@example.com/", "", "p", true},
        {"userinfo-1.6", "http://u:p:q@example.com/", "u", "p%3Aq", true},
        {"userinfo-1.7", "http://a@b@example.com/", "a%40b", "", false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto url = pv::parse_web_url(row.input);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->username, row.username);
        EXPECT_EQ(url->password, row.password);
        EXPECT_EQ(url->password_marked, row.password_marked);
    }
}

TEST(WebUrl, IllFormedUtf8DoesNotParse) {
    EXPECT_FALSE(pv::parse_web_url("http://example.com/\xff").has_value());
    EXPECT_FALSE(pv::parse_web_url("http://ex\xc3(ample.com/").has_value());
}

}  // namespace
