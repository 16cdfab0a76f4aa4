/*
 * Encodes and decodes application/x-www-form-urlencoded text. form_decode splits a query into
 * pieces and passes each name and value through decode_piece. query_param picks one parameter from
 * a parsed address's query, and form_encode builds values for an address. No function holds state.
 */
#include "account/form_query.h"

#include "common/percent_encode.h"
#include "common/utf8.h"

namespace account {
namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes in one pass, so a '+' made from %2B stays a '+': "a%2Bb+c" gives "a+b c". A '%' not
// followed by two hex digits, as in "50%" or "%zz", is kept as it stands.
std::string decode_piece(std::string_view piece) {
    std::string out;
    out.reserve(piece.size());
    for (std::size_t i = 0; i < piece.size(); ++i) {
        const char c = piece[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%' && i + 2 < piece.size() && hex_value(piece[i + 1]) >= 0 &&
                   hex_value(piece[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(piece[i + 1]) * 16 + hex_value(piece[i + 2]));
            i += 2;
        } else {
            out += c;
        }
    }
    return pv::utf8_lossy(std::move(out));
}

}  // namespace

std::string form_encode(std::string_view text) {
    std::string out;
    std::size_t start = 0;
    // Runs to size() inclusive so that the last run is flushed, and a '+' is written only between
    // runs: "a b" gives "a", "+", "b".
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == ' ') {
            out += pv::percent_encode(text.substr(start, i - start), "*-._");
            if (i < text.size()) out += '+';
            start = i + 1;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> form_decode(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        // Skips the empty piece made by "&&" or by a trailing "&"; a piece without "=" gets an
        // empty value.
        if (piece.empty()) continue;
        const std::size_t eq = piece.find('=');
        if (eq == std::string_view::npos) {
            out.emplace_back(decode_piece(piece), std::string());
        } else {
            out.emplace_back(decode_piece(piece.substr(0, eq)), decode_piece(piece.substr(eq + 1)));
        }
    }
    return out;
}

std::optional<std::string> query_param(const pv::WebUrl& url, std::string_view name) {
    if (!url.query) return std::nullopt;
    for (auto& [key, value] : form_decode(*url.query)) {
        // A blank value does not hide a later one: "code=&code=x" gives "x".
        if (key == name && !pv::trim_white_space(value).empty()) return std::move(value);
    }
    return std::nullopt;
}

}  // namespace account
