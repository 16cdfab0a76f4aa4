// The report's privacy pass and size limit: the user's home folder and name,
// passwords in web addresses and everything that looks like a secret are
// hidden, then the text is cut to fit. Every step is one linear pass.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace report {

inline constexpr std::string_view kRedacted = "[redacted]";
inline constexpr std::size_t kReportLimit = 4'500'000;  // bytes before the cut note
inline constexpr std::string_view kCutNote = "\n[report cut to fit]\n";

// Secret keywords, looked for inside the upper-case form of a word.
inline constexpr std::array<std::string_view, 15> kSecretKeywords = {
    "TOKEN",        "SECRET",        "PASSWORD", "PASSWD",     "PASSPHRASE",
    "API_KEY",      "APIKEY",        "API-KEY",  "ACCESS_KEY", "PRIVATE_KEY",
    "DATABASE_URL", "AUTHORIZATION", "BEARER",   "COOKIE",     "CREDENTIAL",
};

// A key word whose upper-case form ends in this ("key", "license_key") hides
// the value after its ":" or "=" when that value is a hex digest of one of
// kKeyHexLengths digits; other values after it stay.
inline constexpr std::string_view kKeySuffix = "KEY";
inline constexpr std::array<std::size_t, 2> kKeyHexLengths = {32, 40};
// A word of this many hex digits is a key wherever it stands.
inline constexpr std::size_t kBareHexKeyLength = 40;

// Words that may stand between a keyword and its secret (upper-case form, whole word).
inline constexpr std::array<std::string_view, 3> kSchemeWords = {"BASIC", "TOKEN", "BEARER"};

// A word that is a secret by its form alone: it begins with `prefix` (case
// matters) and has at least `min_length` characters; a JSON Web Token must
// also hold two dots.
struct TokenForm {
    std::string_view prefix;
    std::size_t min_length;
    bool two_dots;
    std::string_view what;
};

inline constexpr std::array<TokenForm, 16> kTokenForms = {{
    {"eyJ", 31, true, "JSON Web Token (base64url of '{\"')"},
    {"sk-", 15, false, "OpenAI and Anthropic secret keys"},
    {"vsk_", 16, false, "Vesmark access tokens"},
    {"xai-", 16, false, "xAI API keys"},
    {"sbp_", 16, false, "Supabase personal access tokens"},
    {"sk_", 15, false, "Stripe secret keys"},
    {"hf_", 15, false, "Hugging Face access tokens"},
    {"ghp_", 16, false, "GitHub classic personal access tokens"},
    {"gho_", 16, false, "GitHub OAuth tokens"},
    {"github_pat_", 23, false, "GitHub fine-grained personal access tokens"},
    {"AKIA", 16, false, "AWS access key ids"},
    {"xoxb-", 15, false, "Slack bot tokens"},
    {"xoxp-", 15, false, "Slack user tokens"},
    {"glpat-", 20, false, "GitLab personal access tokens"},
    {"AIza", 30, false, "Google API keys"},
    {"npm_", 16, false, "npm access tokens"},
}};

// True when the word has one of the token forms.
bool token_form(std::string_view word);

// Every occurrence of `home` (when it has at least 2 bytes) becomes "~"; when
// it holds a backslash, so do its forward-slash and its doubled-backslash forms.
std::string hide_home(std::string text, std::string_view home);

// Occurrences of `user` (at least 3 bytes), left to right without overlap,
// become "user" unless a letter or number stands right before or after them.
std::string hide_user(std::string_view text, std::string_view user);

// The user information of an address's authority ("://" up to white space,
// "/", "?", "#" or a quote), before its last "@", becomes "[redacted]" when it
// is not empty and holds a colon.
std::string hide_url_passwords(std::string_view text);

// The body of every PEM private-key block ("-----BEGIN ... PRIVATE KEY-----"
// up to "-----END ...-----") becomes "[redacted]"; the two marker lines
// stay. A block without its end is hidden to the end of the text.
std::string hide_private_keys(std::string_view text);

// The word-by-word pass: the value after a keyword and ":" or "=", the
// credential after a lone Bearer or a keyword and a scheme word, a hex digest
// after a key word (kKeySuffix), every bare hex key and every word with a
// token form become "[redacted]".
std::string hide_secrets(std::string_view text);

// Over 4,500,000 bytes: cut at the last character boundary at or before that
// byte and append the cut note.
std::string cut_to_fit(std::string text);

// The user name of a home folder: the text after its last "/" or "\" (one
// separator at the very end ignored).
std::string user_of_home(std::string_view home);

// All of the above, in order, for the home folder `home`.
std::string redact(std::string text, std::string_view home);

}  // namespace report
