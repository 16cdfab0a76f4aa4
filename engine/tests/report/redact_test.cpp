// The report's privacy pass and size limit, and the elapsed-time text, as
// tables of rows.
#include "report/redact.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ago_text.h"

namespace {

struct AgoRow {
    const char* name;
    std::uint64_t now;
    std::uint64_t then;
    const char* want;
};

TEST(AgoText, Rows) {
    static const AgoRow kRows[] = {
        {"45 s", 1000, 955, "45 s ago"},
        {"119 s is still seconds", 1000, 881, "119 s ago"},
        {"120 s turns to minutes", 1000, 880, "2 min ago"},
        {"7,199 s is still minutes", 10'000, 2801, "119 min ago"},
        {"7,200 s turns to hours", 10'000, 2800, "2 h ago"},
        {"a time in the future", 1000, 5000, "0 s ago"},
        {"the epoch", 0, 0, "0 s ago"},
    };
    for (const AgoRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(platform::ago_text(row.now, row.then), row.want);
    }
}

struct RedactRow {
    const char* name;
    const char* home;
    std::string text;
    std::string want;
};

const std::string kJwt30 = "eyJhbGciOiJIUzI1NiJ9.eyJzdWI.x";  // 30 characters, two dots
const std::string kJwt31 = kJwt30 + "y";

TEST(Redact, Rows) {
    ASSERT_EQ(kJwt30.size(), 30u);
    static const RedactRow kRows[] = {
        // The home folder in its forms.
        {"home at the start", "/home/ann", "/home/ann/.config/x", "~/.config/x"},
        {"home in the middle", "/home/ann", "path=/home/ann/x ok", "path=~/x ok"},
        {"a Windows home and its backslash", "C:\\Users\\ann", "C:\\Users\\ann\\AppData", "~\\AppData"},
        {"a Windows home written with slashes", "C:\\Users\\ann", "C:/Users/ann/x", "~/x"},
        {"a Windows home escaped as JSON writes it", "C:\\Users\\ann", "\"C:\\\\Users\\\\ann\\\\x\"",
         "\"~\\\\x\""},
        {"a one-byte home is left alone", "/", "/etc/x", "/etc/x"},
        // The user name with the letter-or-digit rule.
        {"the name alone", "/home/ann", "by ann.", "by user."},
        {"the name inside a word", "/home/ann", "annual joanne ann2 2ann", "annual joanne ann2 2ann"},
        {"the name at both ends", "/home/ann", "ann", "user"},
        {"the name beside a non-ASCII letter", "/home/ann",
         "\xC3\xA9"
         "ann ann\xC3\xA9",
         "\xC3\xA9"
         "ann ann\xC3\xA9"},
        {"the name beside punctuation", "/home/ann", "(ann)", "(user)"},
        {"a two-byte name is not replaced", "/home/al", "al is here", "al is here"},
        {"a separator at the end of the home", "/home/ann/", "ann", "user"},
        // User information of addresses.
        {"user and password", "/", "https://bob:pw@example.com/x", "https://[redacted]@example.com/x"},
        {"a user without a colon", "/", "https://bob@example.com/x", "https://bob@example.com/x"},
        {"the last at sign counts", "/", "ftp://a:b@c@host", "ftp://[redacted]@host"},
        {"the authority ends at a blank", "/", "http://x a:b@c", "http://x a:b@c"},
        {"an empty user information", "/", "http://@host", "http://@host"},
        // Keyword, separator and value.
        {"password = value", "/", "password = hunter2", "password = [redacted]"},
        {"password: value", "/", "password: hunter2", "password: [redacted]"},
        {"quoted key and value", "/", "{\"api_key\":\"abc123\"}", "{\"api_key\":\"[redacted]\"}"},
        {"single quotes", "/", "'token' = 'abc'", "'token' = '[redacted]'"},
        {"a blank instead of a separator", "/", "password hunter2", "password hunter2"},
        {"a keyword inside a longer word", "/", "tokens: 5", "tokens: [redacted]"},
        {"Authorization: Bearer", "/", "Authorization: Bearer abc.def", "Authorization: Bearer [redacted]"},
        {"Authorization: Basic", "/", "Authorization: Basic dXNlcjpwYXNz", "Authorization: Basic [redacted]"},
        {"a lone Bearer", "/", "sent Bearer abc then", "sent Bearer [redacted] then"},
        {"a line break between keyword and value", "/", "password:\nhunter2", "password:\nhunter2"},
        {"Basic credentials with their padding", "/", "Authorization: Basic dXNlcjpwYXNzd29yZA== next",
         "Authorization: Basic [redacted] next"},
        {"a cookie's name stays and its value goes", "/", "cookie: session=abc123",
         "cookie: session=[redacted]"},
        {"every pair of a cookie", "/", "Cookie: a=1; b=two; c=x3",
         "Cookie: a=[redacted]; b=[redacted]; c=[redacted]"},
        {"a cookie as JSON writes it", "/", "{\"cookie\":\"sid=abc\"}", "{\"cookie\":\"sid=[redacted]\"}"},
        {"a padded value after =", "/", "token=YWJjZA==;", "token=[redacted];"},
        {"a command-line option and its value", "/", "run --password hunter2hunter2 --x",
         "run --password [redacted] --x"},
        {"an option with =", "/", "run --api-key=abc --x", "run --api-key=[redacted] --x"},
        {"pairs end at another character", "/", "cookie: a=1, b=2", "cookie: a=[redacted], b=2"},
        {"another character disarms", "/", "password, hunter2 = x", "password, hunter2 = x"},
        // Token forms.
        {"a JWT of 30 characters", "/", "id " + kJwt30, "id " + kJwt30},
        {"a JWT of 31 characters", "/", "id " + kJwt31, "id [redacted]"},
        {"a JWT with one dot", "/", "eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiIxMjM0.x",
         "eyJhbGciOiJIUzI1NiJ9eyJzdWIiOiIxMjM0.x"},
        {"a secret key", "/", "key sk-abcdefghijkl", "key [redacted]"},
        {"a secret key one short", "/", "key sk-abcdefghijk", "key sk-abcdefghijk"},
        {"the maker's token", "/", "vsk_0123456789ab", "[redacted]"},
        {"an xAI key", "/", "xai-0123456789ab", "[redacted]"},
        {"a Supabase token", "/", "sbp_0123456789ab", "[redacted]"},
        {"a Stripe key", "/", "sk_0123456789ab", "[redacted]"},
        {"a Hugging Face token", "/", "hf_0123456789ab", "[redacted]"},
        {"a GitHub token", "/", "ghp_0123456789ab gho_0123456789ab", "[redacted] [redacted]"},
        {"a fine-grained GitHub token", "/", "github_pat_0123456789ab", "[redacted]"},
        {"an AWS key id", "/", "AKIA0123456789AB", "[redacted]"},
        {"a prefix compares case", "/", "AKIa0123456789AB", "AKIa0123456789AB"},
        // Hex keys: 32 or 40 digits after a key word, 40 digits anywhere.
        {"32 hex after key=", "/", "key=0123456789abcdef0123456789abcdef", "key=[redacted]"},
        {"40 hex after key:", "/", "\"license_key\": \"0123456789abcdef0123456789abcdef01234567\"",
         "\"license_key\": \"[redacted]\""},
        {"32 hex after token=", "/", "?token=0123456789ABCDEF0123456789ABCDEF&x=1", "?token=[redacted]&x=1"},
        {"32 hex after secret=", "/", "secret=0123456789abcdef0123456789abcdef", "secret=[redacted]"},
        {"a bare 40-hex key", "/", "using 0123456789abcdef0123456789abcdef01234567 now",
         "using [redacted] now"},
        {"33 hex after key= stays", "/", "key=0123456789abcdef0123456789abcdef0",
         "key=0123456789abcdef0123456789abcdef0"},
        {"a word after key= stays", "/", "key=escape monkey: banana", "key=escape monkey: banana"},
        {"a bare 32-hex value stays", "/", "md5 0123456789abcdef0123456789abcdef",
         "md5 0123456789abcdef0123456789abcdef"},
        // More token forms.
        {"a Slack bot token", "/", "xoxb-1234567890-abcdef", "[redacted]"},
        {"a Slack user token", "/", "xoxp-1234567890-abcdef", "[redacted]"},
        {"a GitLab token", "/", "glpat-abcdefghij0123456789", "[redacted]"},
        {"a Google API key", "/", "AIzaSyA-0123456789abcdefghijklmnopq", "[redacted]"},
        {"an npm token", "/", "npm_abcdefghij0123456789", "[redacted]"},
        {"an AWS secret access key", "/", "AWS_SECRET_ACCESS_KEY=wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "AWS_SECRET_ACCESS_KEY=[redacted]"},
        {"an AWS secret access key in its file", "/",
         "aws_secret_access_key = wJalrXUtnFEMI/K7MDENG/bPxRfiCYEXAMPLEKEY",
         "aws_secret_access_key = [redacted]"},
        {"passphrase=", "/", "passphrase=correct-horse", "passphrase=[redacted]"},
        // PEM private keys: the body goes, the markers stay.
        {"a PEM private key", "/",
         "a\n-----BEGIN RSA PRIVATE KEY-----\nMIIEow\nIBAAK\n-----END RSA PRIVATE KEY-----\nb",
         "a\n-----BEGIN RSA PRIVATE KEY-----[redacted]-----END RSA PRIVATE KEY-----\nb"},
        {"a PEM private key as JSON writes it", "/",
         "\"-----BEGIN PRIVATE KEY-----\\nMIIEow\\n-----END PRIVATE KEY-----\\n\"",
         "\"-----BEGIN PRIVATE KEY-----[redacted]-----END PRIVATE KEY-----\\n\""},
        {"a PEM private key cut short", "/", "-----BEGIN OPENSSH PRIVATE KEY-----\nb3BlbnNzaA",
         "-----BEGIN OPENSSH PRIVATE KEY-----[redacted]"},
        {"a certificate stays", "/", "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----",
         "-----BEGIN CERTIFICATE-----\nMIIB\n-----END CERTIFICATE-----"},
        // What must stay as it is.
        {"ordinary words", "/", "the quick brown fox: jumps = over", "the quick brown fox: jumps = over"},
        {"paths", "/", "/usr/lib/x86_64-linux-gnu/libc.so.6 C:\\Program Files\\x",
         "/usr/lib/x86_64-linux-gnu/libc.so.6 C:\\Program Files\\x"},
        {"UUIDs", "/", "launch 123e4567-e89b-42d3-a456-426614174000 key=123e4567-e89b-42d3-a456-426614174000",
         "launch 123e4567-e89b-42d3-a456-426614174000 key=123e4567-e89b-42d3-a456-426614174000"},
    };
    for (const RedactRow& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(report::redact(row.text, row.home), row.want);
    }
}

TEST(Redact, CutToFit) {
    const std::string note = "\n[report cut to fit]\n";
    ASSERT_EQ(note.size(), 21u);
    // Exactly the limit: kept whole.
    std::string text(report::kReportLimit, 'a');
    EXPECT_EQ(report::cut_to_fit(text), text);
    // One byte more: cut to the limit and the note.
    text.push_back('b');
    EXPECT_EQ(report::cut_to_fit(text), std::string(report::kReportLimit, 'a') + note);
    // A two-byte character across the limit moves the cut back to its first byte.
    std::string split(report::kReportLimit - 1, 'a');
    split += "\xC3\xA9xyz";
    const std::string cut = report::cut_to_fit(split);
    EXPECT_EQ(cut, std::string(report::kReportLimit - 1, 'a') + note);
    // A four-byte character ending right at the limit stays.
    std::string four(report::kReportLimit - 4, 'a');
    four += "\xF0\x9F\x98\x80!";
    EXPECT_EQ(report::cut_to_fit(four),
              std::string(report::kReportLimit - 4, 'a') + "\xF0\x9F\x98\x80" + note);
}

TEST(Redact, TokenFormsHaveDistinctPrefixes) {
    for (std::size_t i = 0; i < report::kTokenForms.size(); ++i)
        for (std::size_t j = i + 1; j < report::kTokenForms.size(); ++j)
            EXPECT_NE(report::kTokenForms[i].prefix, report::kTokenForms[j].prefix);
}

}  // namespace
