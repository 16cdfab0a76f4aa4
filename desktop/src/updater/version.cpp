/*
 * Checks version text and orders semantic versions. parse_semver removes build data after '+',
 * then prerelease after the first '-'. The rest must be exactly three dot-separated numbers
 * without leading zeros. compare_semver orders by those numbers and ranks any prerelease below the
 * plain release. It then compares prerelease and build lists identifier by identifier.
 * version_is_newer strips leading 'v's from the release side and is true only when both versions
 * parse and the release is greater.
 */
#include "updater/version.h"

#include <algorithm>
#include <charconv>

namespace updater {
namespace {

bool all_digits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Leading zeros are rejected ("01"), and values beyond 64 bits make from_chars fail.
std::optional<std::uint64_t> number(std::string_view s) {
    if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return std::nullopt;
    std::uint64_t out = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return out;
}

// Empty parts fail ("1..2", a trailing dot). Leading-zero numbers fail only when strict:
// "alpha.01" is rejected as prerelease but accepted as build.
std::optional<std::vector<std::string>> identifiers(std::string_view s, bool numbers_strict) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
        if (part.empty()) return std::nullopt;
        for (char c : part) {
            bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
            if (!ok) return std::nullopt;
        }
        if (numbers_strict && all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
        out.emplace_back(part);
        if (dot == std::string_view::npos) break;
        start = dot + 1;
    }
    return out;
}

// One identifier against another: numbers numerically and below words,
// words byte by byte.
int compare_identifier(const std::string& a, const std::string& b) {
    bool an = all_digits(a);
    bool bn = all_digits(b);
    if (an && bn) {
        // Leading zeros are trimmed, so build numbers like "007" equal "7". Comparing length and
        // then text avoids overflow: "10" against "9" is longer, so it is greater.
        std::string_view x = a;
        std::string_view y = b;
        while (x.size() > 1 && x[0] == '0') x.remove_prefix(1);
        while (y.size() > 1 && y[0] == '0') y.remove_prefix(1);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        int c = x.compare(y);
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    // A numeric identifier ranks below a word: "2" < "alpha".
    if (an != bn) return an ? -1 : 1;
    int c = a.compare(b);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

int compare_lists(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    for (std::size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (int c = compare_identifier(a[i], b[i])) return c;
    if (a.size() == b.size()) return 0;
    // With an equal shared prefix the longer list is greater: "alpha" < "alpha.1".
    return a.size() < b.size() ? -1 : 1;
}

}  // namespace

bool valid_version_text(std::string_view text) {
    // The character set allows no '+', so version text with build data fails here even though
    // parse_semver accepts it.
    if (text.empty() || text.size() > 80 || text == "." || text == "..") return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' ||
               c == '.' || c == '_';
    });
}

std::optional<SemVer> parse_semver(std::string_view text) {
    SemVer v;
    std::size_t plus = text.find('+');
    if (plus != std::string_view::npos) {
        auto build = identifiers(text.substr(plus + 1), false);
        if (!build) return std::nullopt;
        v.build = std::move(*build);
        text = text.substr(0, plus);
    }
    // The first '-' splits, so "1.2.3-rc-1" has the single prerelease identifier "rc-1".
    std::size_t dash = text.find('-');
    if (dash != std::string_view::npos) {
        auto pre = identifiers(text.substr(dash + 1), true);
        if (!pre) return std::nullopt;
        v.pre = std::move(*pre);
        text = text.substr(0, dash);
    }
    std::uint64_t* parts[] = {&v.major, &v.minor, &v.patch};
    for (int i = 0; i < 3; ++i) {
        std::size_t dot = text.find('.');
        if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
        auto n = number(text.substr(0, dot));
        if (!n) return std::nullopt;
        *parts[i] = *n;
        text = i < 2 ? text.substr(dot + 1) : std::string_view();
    }
    return v;
}

int compare_semver(const SemVer& a, const SemVer& b) {
    if (a.major != b.major) return a.major < b.major ? -1 : 1;
    if (a.minor != b.minor) return a.minor < b.minor ? -1 : 1;
    if (a.patch != b.patch) return a.patch < b.patch ? -1 : 1;
    // Having a prerelease ranks lower: 1.0.0-rc < 1.0.0.
    if (a.pre.empty() != b.pre.empty()) return a.pre.empty() ? 1 : -1;
    if (int c = compare_lists(a.pre, b.pre)) return c;
    // Build data also decides: 1.0.0+2 > 1.0.0+1 > 1.0.0.
    return compare_lists(a.build, b.build);
}

// Any number of leading 'v's are stripped from the release version only; current must parse as it
// is.
bool version_is_newer(std::string_view version, std::string_view current) {
    while (!version.empty() && version.front() == 'v') version.remove_prefix(1);
    auto a = parse_semver(version);
    auto b = parse_semver(current);
    return a && b && compare_semver(*a, *b) > 0;
}

bool is_newer_than_current(const Release& release) { return version_is_newer(release_version(release)); }

}  // namespace updater
