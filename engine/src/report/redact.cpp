/*
 * Removes private details from report text in a fixed series of passes, then cuts the result to
 * the report's size limit. redact hides the home folder as "~", then the user name taken from the
 * home folder's last component. Next it hides passwords in URL authorities, then private-key
 * bodies, then secret values found by a word-by-word scan. Each pass works on the previous pass's
 * output.
 */
#include "report/redact.h"

#include <algorithm>

#include "common/utf8.h"
#include "report/text.h"

namespace report {

namespace {

// Every occurrence of `from` replaced with `to`, left to right, in one pass.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        // Searching resumes in the original text after each match, so replacement text is never
        // searched again.
        const std::size_t at = text.find(from, pos);
        if (at == std::string_view::npos) break;
        out.append(text.substr(pos, at - pos));
        out.append(to);
        pos = at + from.size();
    }
    out.append(text.substr(pos));
    return out;
}

// These are the bytes a scanned word may contain. "=" is excluded so that name=value splits into
// two words, while ".", "/", "+", "-" and "_" keep dotted tokens, paths and base64 together.
bool word_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.' || c == '/' || c == '_';
}

// Upper-casing is ASCII-only, so matching does not depend on locale and multi-byte characters pass
// through unchanged.
std::string upper(std::string_view word) {
    std::string u(word);
    for (char& c : u)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return u;
}

// Keywords match anywhere inside the word, so a longer name that contains one also counts.
bool has_keyword(std::string_view u) {
    for (std::string_view k : kSecretKeywords)
        if (u.find(k) != std::string_view::npos) return true;
    return false;
}

// Unlike has_keyword, this needs the whole word to equal an entry.
bool scheme_word(std::string_view u) {
    for (std::string_view s : kSchemeWords)
        if (u == s) return true;
    return false;
}

bool authority_end(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '/' ||
           c == '?' || c == '#' || c == '"' || c == '\'';
}

// The end of the authority that starts at `pos`: the first white-space
// character (any Unicode white space), "/", "?", "#" or quote.
std::size_t authority_stop(std::string_view text, std::size_t pos) {
    while (pos < text.size()) {
        const unsigned char b = static_cast<unsigned char>(text[pos]);
        // ASCII bytes are tested directly. Other bytes are decoded so that multi-byte white space
        // also ends the authority, and an invalid sequence is stepped over as part of it.
        if (b < 0x80) {
            if (authority_end(text[pos])) return pos;
            ++pos;
            continue;
        }
        const pv::Utf8Char c = pv::decode_utf8_at(text, pos);
        if (c.code != pv::kInvalidCodePoint && pv::is_white_space(c.code)) return pos;
        pos += c.size;
    }
    return pos;
}

bool hex_digits(std::string_view word) {
    return !word.empty() && std::all_of(word.begin(), word.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    });
}

// A hex digest of one of the lengths a key word hides.
bool key_hex(std::string_view word) {
    return std::find(kKeyHexLengths.begin(), kKeyHexLengths.end(), word.size()) != kKeyHexLengths.end() &&
           hex_digits(word);
}

bool bare_hex_key(std::string_view word) { return word.size() == kBareHexKeyLength && hex_digits(word); }

}  // namespace

bool token_form(std::string_view word) {
    for (const TokenForm& f : kTokenForms) {
        // A word matches a form when it is long enough and starts with the form's prefix. Forms
        // marked two_dots also need at least two dots anywhere in the word.
        if (word.size() < f.min_length || !word.starts_with(f.prefix)) continue;
        if (f.two_dots) {
            const std::size_t first = word.find('.');
            if (first == std::string_view::npos || word.find('.', first + 1) == std::string_view::npos)
                continue;
        }
        return true;
    }
    return false;
}

std::string hide_home(std::string text, std::string_view home) {
    // A home shorter than two characters is left alone; hiding "/" would turn every slash into
    // "~".
    if (home.size() < 2) return text;
    text = replace_all(text, home, "~");
    if (home.find('\\') == std::string_view::npos) return text;
    // For a backslash path such as C:\Users\me, the forward-slash form C:/Users/me and the escaped
    // form with doubled backslashes are hidden too.
    std::string slashed(home), doubled;
    for (char& c : slashed)
        if (c == '\\') c = '/';
    for (char c : home) {
        doubled += c;
        if (c == '\\') doubled += '\\';
    }
    text = replace_all(text, slashed, "~");
    return replace_all(text, doubled, "~");
}

std::string hide_user(std::string_view text, std::string_view user) {
    if (user.size() < 3) return std::string(text);
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    std::size_t pos = 0;
    std::size_t copied = 0;
    for (;;) {
        const std::size_t at = text.find(user, pos);
        if (at == std::string_view::npos) break;
        const std::size_t end = at + user.size();
        bool joined = false;
        // A match counts only as a whole word: the character before it (found by stepping back to
        // its first byte) and the one after must not be letters or digits. With user "dev",
        // "~/dev/x" becomes "~/user/x" but "device" is kept.
        if (at > 0) joined = is_letter_or_number(pv::decode_utf8_at(text, char_start(text, at - 1)).code);
        if (!joined && end < text.size()) joined = is_letter_or_number(pv::decode_utf8_at(text, end).code);
        if (!joined) {
            out.append(text.substr(copied, at - copied));
            out.append("user");
            copied = end;
        }
        // pos moves past a skipped match as well, so overlapping matches are not tried.
        pos = end;
    }
    out.append(text.substr(copied));
    return out;
}

std::string hide_url_passwords(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t at = text.find("://", pos);
        if (at == std::string_view::npos) break;
        const std::size_t start = at + 3;
        out.append(text.substr(pos, start - pos));
        const std::size_t stop = authority_stop(text, start);
        const std::string_view authority = text.substr(start, stop - start);
        // The last "@" is used so that an "@" inside the password is hidden as well.
        const std::size_t last_at = authority.rfind('@');
        if (last_at != std::string_view::npos && last_at > 0 &&
            authority.substr(0, last_at).find(':') != std::string_view::npos) {
            out.append(kRedacted);
            out.append(authority.substr(last_at));
        } else {
            out.append(authority);
        }
        pos = stop;
    }
    out.append(text.substr(pos));
    return out;
}

// Scans the text word by word and carries state between words. After a keyword and ":" or "=", the
// next word is hidden. After a word ending in kKeySuffix, only a following hex digest is hidden.
// Words shaped like tokens or bare hex keys are hidden wherever they stand.
std::string hide_secrets(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    // The key word last seen: none, a keyword (any value goes) or a key word
    // that hides only a hex digest.
    enum class Key { none, any, hex };
    Key key = Key::none;
    bool separator = false;
    // After a keyword's name=value pair (a cookie): more pairs may follow,
    // joined by "; ", and their values are hidden too.
    bool pairs = false;
    std::size_t pos = 0;
    // A word followed by "=" and a value is a name, as in "session=abc".
    const auto names_a_value = [&](std::size_t end) {
        return end + 1 < text.size() && text[end] == '=' && word_char(text[end + 1]);
    };
    while (pos < text.size()) {
        const char c = text[pos];
        if (!word_char(c)) {
            out += c;
            ++pos;
            // In cookie mode only ";", blanks and "=" keep the pairs going; any other non-word
            // byte ends it.
            if (pairs && c != ';' && c != ' ' && c != '\t' && c != '=') pairs = false;
            // Blanks and quotes between a key word and its value leave the state unchanged, so in
            // "password: \"x\"" the x is still hidden.
            if (key == Key::none || c == '\t' || c == ' ' || c == '"' || c == '\'') continue;
            if (c == ':' || c == '=') {
                separator = true;
            } else if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) {
                // Any other character ends the key (the bytes after the first
                // of a multi-byte character belong to it).
                key = Key::none;
                separator = false;
            }
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && word_char(text[end])) ++end;
        const std::string_view word = text.substr(pos, end - pos);
        pos = end;
        const std::string u = upper(word);
        // This is a value slot: either the word after a keyword and a separator, or a later pair's
        // name in cookie mode.
        if ((key == Key::any && separator) || (pairs && names_a_value(end))) {
            // A scheme word keeps the keyword waiting, since separator stays set, so the word
            // after it is hidden instead. A name before "=" is kept and turns on cookie mode:
            // after a keyword and ":", "a=1; b=2" keeps a and b and hides 1 and 2.
            if (scheme_word(u) || names_a_value(end)) {
                out.append(word);
                key = Key::any;
                pairs = pairs || names_a_value(end);
            } else {
                out.append(kRedacted);
                key = Key::none;
                separator = false;
                // Base64's padding belongs to the value.
                while (pos < text.size() && text[pos] == '=') ++pos;
            }
            continue;
        }
        // A key word that hides only hex digests hides the next word only when it is a hex digest
        // of one of kKeyHexLengths.
        const bool hex_after_key = key == Key::hex && separator && key_hex(word);
        // Token-shaped and bare hex words are hidden whatever the state, and the word still sets
        // the key state for the word after it.
        out.append(hex_after_key || token_form(word) || bare_hex_key(word) ? kRedacted : word);
        if (has_keyword(u)) {
            key = Key::any;
        } else if (u.ends_with(kKeySuffix)) {
            key = Key::hex;
        } else {
            key = Key::none;
        }
        // A lone Bearer, and a command-line option ("--password") whose value
        // follows after a blank, take the next word as their secret.
        separator = key == Key::any && (u == "BEARER" || word.front() == '-');
        // A word that reaches this point ends cookie mode; pairs continue only through the
        // value-slot branch above.
        pairs = false;
    }
    return out;
}

std::string hide_private_keys(std::string_view text) {
    // A PEM block whose one-line label ends in PRIVATE KEY keeps its BEGIN and END lines, and
    // everything between them is replaced. Other labels pass through unchanged. With no END line
    // after it, the rest of the text is hidden.
    static constexpr std::string_view kBegin = "-----BEGIN ";
    static constexpr std::string_view kEnd = "-----END ";
    static constexpr std::string_view kDashes = "-----";
    static constexpr std::string_view kPrivateKey = "PRIVATE KEY";
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    for (;;) {
        const std::size_t begin = text.find(kBegin, pos);
        if (begin == std::string_view::npos) break;
        const std::size_t label = begin + kBegin.size();
        // The label runs to the next dashes, which are at the latest those of
        // a following marker, so every byte is looked at a bounded number of
        // times.
        const std::size_t close = text.find(kDashes, label);
        const std::string_view name = text.substr(label, close == std::string_view::npos ? 0 : close - label);
        const bool private_key = close != std::string_view::npos &&
                                 name.find('\n') == std::string_view::npos && name.ends_with(kPrivateKey);
        if (!private_key) {
            // Only the text up to the label is copied, so a BEGIN marker inside the rejected label
            // is still found by the next search.
            out.append(text.substr(pos, label - pos));
            pos = label;
            continue;
        }
        const std::size_t body = close + kDashes.size();
        out.append(text.substr(pos, body - pos));
        out.append(kRedacted);
        const std::size_t footer = text.find(kEnd, body);
        if (footer == std::string_view::npos) return out;
        pos = footer;
        // The footer's own dashes are passed so that the next search starts
        // after it.
        const std::size_t footer_close = text.find(kDashes, footer + kEnd.size());
        const std::size_t after =
            footer_close == std::string_view::npos ? text.size() : footer_close + kDashes.size();
        out.append(text.substr(pos, after - pos));
        pos = after;
    }
    out.append(text.substr(pos));
    return out;
}

std::string cut_to_fit(std::string text) {
    if (text.size() <= kReportLimit) return text;
    // The cut moves back to the start of the character at kReportLimit so no multi-byte character
    // is split. The note is appended afterwards, so the result can run slightly past the limit.
    text.resize(char_start(text, kReportLimit));
    text.append(kCutNote);
    return text;
}

std::string user_of_home(std::string_view home) {
    // One trailing separator of either style is dropped, so "/home/dev/" gives "dev". A home with
    // no separator is taken whole.
    if (!home.empty() && (home.back() == '/' || home.back() == '\\')) home.remove_suffix(1);
    const std::size_t sep = home.find_last_of("/\\");
    return std::string(sep == std::string_view::npos ? home : home.substr(sep + 1));
}

std::string redact(std::string text, std::string_view home) {
    // Home goes first, so paths under it are already "~/..." before the bare user name is searched
    // for elsewhere.
    text = hide_home(std::move(text), home);
    text = hide_user(text, user_of_home(home));
    text = hide_url_passwords(text);
    text = hide_private_keys(text);
    text = hide_secrets(text);
    // Cutting comes last, so the limit applies to the redacted text and the cut note itself is
    // never redacted.
    return cut_to_fit(std::move(text));
}

}  // namespace report
