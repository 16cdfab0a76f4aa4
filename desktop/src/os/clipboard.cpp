// [SECTION] The file list
// [SECTION] The paste order
// [SECTION] Reading CLIPBOARD
#include "os/clipboard.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "platform/desktop/x11_selection.h"
#include "platform/desktop/xcb_connection.h"

namespace os {

namespace {

// The request for targets and each fetch get their own two seconds, so a paste that tries several
// targets can take longer than that in all.
constexpr auto kFetchDeadline = std::chrono::seconds(2);

constexpr std::string_view kFileList = "text/uri-list";
// These are tried in this order, and the first non-empty one wins.
constexpr std::array<std::string_view, 3> kTextTargets = {"UTF8_STRING", "text/plain;charset=utf-8",
                                                          "text/plain"};
// The picture formats the picture decoder reads, PNG first.
constexpr std::array<std::string_view, 5> kPictureTargets = {"image/png", "image/jpeg", "image/webp",
                                                             "image/gif", "image/bmp"};

// [SECTION] The file list

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    // Case folding covers ASCII only. The four-iterator std::equal also requires equal lengths.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
        return lower(x) == lower(y);
    });
}

// -1 marks a non-hex character, which percent_decoded rejects.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The text with its %XX escapes decoded; none for a broken escape or a NUL.
std::optional<std::string> percent_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            out += text[i];
            continue;
        }
        // An escape needs two characters after the '%', so "%4" at the end gives none.
        if (i + 2 >= text.size()) return std::nullopt;
        const int hi = hex_value(text[i + 1]);
        const int lo = hex_value(text[i + 2]);
        if (hi < 0 || lo < 0) return std::nullopt;
        // For example, "%20" gives hi 2 and lo 0, so 32, a space.
        const char c = static_cast<char>(hi * 16 + lo);
        // "%00" rejects the whole entry rather than putting a NUL into the path.
        if (c == '\0') return std::nullopt;
        out += c;
        i += 2;
    }
    return out;
}

// This also drops the CR of a CRLF line end. Leading CRs are kept.
std::string_view trimmed(std::string_view line) {
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    return line;
}

// The local path of one file address, or none.
std::optional<std::filesystem::path> file_of_uri(std::string_view uri, std::string_view host) {
    constexpr std::string_view kScheme = "file:";
    // "FILE:" matches too. A string shorter than the scheme is rejected before substr.
    if (uri.size() < kScheme.size() || !equal_ignoring_case(uri.substr(0, kScheme.size()), kScheme))
        return std::nullopt;
    std::string_view rest = uri.substr(kScheme.size());
    // A query or a fragment is not part of the path.
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos) return std::nullopt;
        const std::string_view authority = rest.substr(0, slash);
        const bool local = authority.empty() || equal_ignoring_case(authority, "localhost") ||
                           (!host.empty() && equal_ignoring_case(authority, host));
        if (!local) return std::nullopt;
        // The slash is kept, so the path stays absolute.
        rest.remove_prefix(slash);
    }
    // Rejects forms such as file:rel/x that carry no absolute path.
    if (!rest.starts_with('/')) return std::nullopt;
    auto path = percent_decoded(rest);
    if (!path) return std::nullopt;
    return std::filesystem::path(*path);
}

bool offers(const std::vector<std::string>& targets, std::string_view target) {
    return std::find(targets.begin(), targets.end(), target) != targets.end();
}

}  // namespace

std::vector<std::filesystem::path> files_of_uri_list(std::string_view list, std::string_view host) {
    std::vector<std::filesystem::path> files;
    while (!list.empty()) {
        const std::size_t end = list.find('\n');
        const std::string_view line = trimmed(list.substr(0, end));
        list = end == std::string_view::npos ? std::string_view{} : list.substr(end + 1);
        // A line is a comment when it starts with '#' after trimming.
        if (line.empty() || line.front() == '#') continue;
        if (auto file = file_of_uri(line, host)) files.push_back(std::move(*file));
    }
    return files;
}

// [SECTION] The paste order

ClipboardOffer offer_in_paste_order(const std::vector<std::string>& targets, const ClipboardFetch& fetch,
                                    std::string_view host) {
    ClipboardOffer offer;
    if (offers(targets, kFileList)) {
        if (auto list = fetch(std::string(kFileList))) {
            offer.files = files_of_uri_list(*list, host);
            // A list that holds only non-local addresses falls through to text.
            if (!offer.files.empty()) return offer;
        }
    }
    for (std::string_view target : kTextTargets) {
        if (!offers(targets, target)) continue;
        auto text = fetch(std::string(target));
        if (text && !text->empty()) {
            offer.text = std::move(*text);
            return offer;
        }
    }
    for (std::string_view target : kPictureTargets) {
        if (!offers(targets, target)) continue;
        auto bytes = fetch(std::string(target));
        if (bytes && !bytes->empty()) {
            // The bytes are copied out of the string into the picture vector.
            offer.picture.emplace(bytes->begin(), bytes->end());
            return offer;
        }
    }
    return offer;
}

// [SECTION] Reading CLIPBOARD

ClipboardOffer read_clipboard_for_paste(const std::string& display) {
    auto x = platform::XcbConnection::open(display);
    if (!x.ok()) return {};
    auto reader = platform::SelectionReader::open(**x, "CLIPBOARD");
    // No owner means nothing was copied, so an empty offer comes back without asking for targets.
    if (!reader.ok() || !(*reader)->has_owner()) return {};
    auto targets = (*reader)->targets(kFetchDeadline);
    if (!targets.ok()) return {};

    // The buffer is zeroed and gethostname is given one byte less, so the name stays
    // NUL-terminated even when it is cut. On failure the host is empty, and only empty or
    // localhost authorities count as local.
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    // Captures reader by reference. It is called only inside offer_in_paste_order, while reader is
    // still alive.
    auto fetch = [&](const std::string& target) -> std::optional<std::string> {
        auto got = (*reader)->fetch(target, kFetchDeadline);
        if (!got.ok()) return std::nullopt;
        return std::string(got->bytes.begin(), got->bytes.end());
    };
    return offer_in_paste_order(*targets, fetch, host);
}

}  // namespace os
