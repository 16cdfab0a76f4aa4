#include "cards/url_check.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using model::HandOffReason;

constexpr const char* kNotWeb = "url isn't a web address";
constexpr const char* kHttpsOnly = "url must be an https web address";
constexpr const char* kHttpOrHttps = "url must be an http or https web address";
constexpr const char* kCredentials = "url can't contain a user name or password";
constexpr const char* kTooLong = "url is too long";

struct Row {
    const char* name;
    HandOffReason reason;
    std::string input;
    std::string expected;  // the stored address
    const char* error;     // or the refusal; null when it passes
};

// An https address whose normalised form has exactly `length` characters.
std::string https_of_length(std::size_t length) {
    const std::string head = "https://example.com/";
    return head + std::string(length - head.size(), 'a');
}

std::string e_acutes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\u00e9";
    return s;
}

std::string encoded_e_acutes(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "%C3%A9";
    return s;
}

TEST(CheckUrl, Table) {
    static const Row kRows[] = {
        // Accepted, and stored normalised.
        {"url-1.1", HandOffReason::SignIn, "https://example.com", "https://example.com/", nullptr},
        {"url-1.2", HandOffReason::Payment, "https://example.com", "https://example.com/", nullptr},
        {"url-1.3", HandOffReason::Other, "  HTTPS://Example.COM:443/a/./b/../c?x y#z\u3000",
         "https://example.com/a/c?x%20y#z", nullptr},
        {"url-1.4", HandOffReason::Payment, "http://example.com:80", "http://example.com/", nullptr},
        {"url-1.5", HandOffReason::Verification, "https://b\u00fccher.de/", "https://xn--bcher-kva.de/",
         nullptr},
        {"url-1.6", HandOffReason::Identity, "http:\\\\0x7f.1\\x", "http://127.0.0.1/x", nullptr},
        {"url-1.7", HandOffReason::Physical, "https://[0:0::1]:8443", "https://[::1]:8443/", nullptr},
        {"url-1.8", HandOffReason::Other, "https://@example.com/", "https://example.com/", nullptr},
        {"url-1.9", HandOffReason::Other, "https://example.com/\u00e9", "https://example.com/%C3%A9",
         nullptr},

        // Schemes by reason.
        {"url-2.1", HandOffReason::SignIn, "http://example.com/", "", kHttpsOnly},
        {"url-2.2", HandOffReason::Payment, "http://example.com/", "http://example.com/", nullptr},
        {"url-2.3", HandOffReason::Other, "ftp://example.com/", "", kHttpOrHttps},
        {"url-2.4", HandOffReason::SignIn, "ftp://example.com/", "", kHttpsOnly},
        {"url-2.5", HandOffReason::Other, "mailto:a@example.com", "", kHttpOrHttps},
        {"url-2.6", HandOffReason::Other, "javascript:alert(1)", "", kHttpOrHttps},
        {"url-2.7", HandOffReason::Other, "file:///etc/passwd", "", kHttpOrHttps},
        {"url-2.8", HandOffReason::Other, "localhost:8080", "", kHttpOrHttps},
        {"url-2.9", HandOffReason::Other, "data:text/html,hi", "", kHttpOrHttps},
        {"url-2.10", HandOffReason::SignIn, "wss://example.com/", "", kHttpsOnly},

        // Not a web address at all.
        {"url-3.1", HandOffReason::Other, "example.com", "", kNotWeb},
        {"url-3.2", HandOffReason::Other, "www.example.com/login", "", kNotWeb},
        {"url-3.3", HandOffReason::Other, "//example.com/", "", kNotWeb},
        {"url-3.4", HandOffReason::Other, "https://", "", kNotWeb},
        {"url-3.5", HandOffReason::Other, "https://exa mple.com/", "", kNotWeb},
        {"url-3.6", HandOffReason::Other, "https://example.com:99999/", "", kNotWeb},
        {"url-3.7", HandOffReason::Other, "https://[::1/", "", kNotWeb},
        {"url-3.8", HandOffReason::Other, "https://1.2.3.256/", "", kNotWeb},
        {"url-3.9", HandOffReason::Other, "", "", kNotWeb},

        // Credentials, whatever else the address holds.
        {"url-4.1", HandOffReason::Other, "https://user@example.com/", "", kCredentials},
        {"url-4.2", HandOffReason::Other, "https://user:pass@example.com/", "", kCredentials},
        {"url-4.3", HandOffReason::Other, "https://:pass@example.com/", "", kCredentials},
        {"url-4.4", HandOffReason::Other, "https://:@example.com/", "", kCredentials},
        {"url-4.5", HandOffReason::Other, "https://user:@example.com/", "", kCredentials},
        {"url-4.6", HandOffReason::SignIn, "https://example.com@evil.example/", "", kCredentials},
        {"url-4.7", HandOffReason::SignIn, "http://user@example.com/", "", kHttpsOnly},
        {"url-4.8", HandOffReason::Other, "https://example.com/@user", "https://example.com/@user", nullptr},

        // The length of the normalised address.
        {"url-5.1", HandOffReason::Other, https_of_length(2000), https_of_length(2000), nullptr},
        {"url-5.2", HandOffReason::Other, https_of_length(2001), "", kTooLong},
        {"url-5.3", HandOffReason::Other, "https://example.com:443/" + std::string(1980, 'a'),
         "https://example.com/" + std::string(1980, 'a'), nullptr},
        // Each "\u00e9" becomes six characters once percent-encoded: the input is far shorter.
        {"url-5.4", HandOffReason::Other, "https://example.com/" + std::string(330, 'a') + e_acutes(275),
         "https://example.com/" + std::string(330, 'a') + encoded_e_acutes(275), nullptr},
        {"url-5.5", HandOffReason::Other, "https://example.com/" + std::string(330, 'a') + e_acutes(276), "",
         kTooLong},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const pv::Result<std::string> got = cards::check_url(row.reason, row.input);
        if (row.error) {
            ASSERT_FALSE(got.ok()) << "accepted as " << *got;
            EXPECT_EQ(got.error().message, row.error);
        } else {
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(*got, row.expected);
        }
    }
}

}  // namespace
