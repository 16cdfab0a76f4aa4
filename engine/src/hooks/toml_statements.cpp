/*
 * Splits TOML text into statements without building values. Each table header, array-table header
 * and key/value line becomes a TomlStatement with its dotted key and byte offsets into the
 * original text, so a caller can find and replace lines as text. The Scanner walks the text once
 * with the cursor i_ and follows strings, arrays and inline tables only far enough to find where a
 * value ends. Text it cannot follow fails the whole scan with the byte offset. toml_string and
 * toml_string_array write values back as basic strings.
 */
#include "hooks/toml_statements.h"

#include <cstdint>

#include "common/utf8.h"

namespace hooks {

namespace {

// Arrays and inline tables nested deeper than this are not followed (a full
// parser has already refused far less).
constexpr int kMaxDepth = 1000;

bool is_bare_key_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

class Scanner {
public:
    explicit Scanner(std::string_view text) : t_(text) {}

    pv::Result<std::vector<TomlStatement>> run() {
        std::vector<TomlStatement> out;
        // The byte-order mark is skipped by moving the cursor, so offsets still count from the
        // start of the original text.
        if (t_.starts_with("\xEF\xBB\xBF")) i_ = 3;
        while (true) {
            // Taken before leading blanks, so a statement's span includes its indentation.
            const std::size_t line_begin = i_;
            skip_blanks();
            if (at_end()) break;
            if (peek() == '#') {
                skip_comment();
                if (!line_break()) return fail();
                continue;
            }
            if (line_break()) continue;
            TomlStatement st;
            st.line_begin = line_begin;
            if (peek() == '[') {
                // A second "[" right after the first makes an array-table header such as
                // "[[a.b]]", and then both closing brackets are required.
                const bool array = peek(1) == '[';
                st.kind = array ? TomlStatement::Kind::array_table : TomlStatement::Kind::table;
                i_ += array ? 2 : 1;
                if (!key(st.key)) return fail();
                skip_blanks();
                if (!take(']') || (array && !take(']'))) return fail();
            } else {
                if (!key(st.key)) return fail();
                skip_blanks();
                if (!take('=')) return fail();
                skip_blanks();
                st.value_begin = i_;
                if (!skip_value(0)) return fail();
                st.value_end = i_;
            }
            if (!end_of_line()) return fail();
            // line_end lies past the line break, or at the end of the text when the last line has
            // none.
            st.line_end = i_;
            out.push_back(std::move(st));
        }
        return out;
    }

private:
    bool at_end() const { return i_ >= t_.size(); }
    char peek(std::size_t k = 0) const { return i_ + k < t_.size() ? t_[i_ + k] : '\0'; }
    bool take(char c) {
        // The at_end test keeps take from matching the '\0' that peek returns past the end.
        if (peek() != c || at_end()) return false;
        ++i_;
        return true;
    }
    bool starts(std::string_view s) const { return t_.substr(i_).starts_with(s); }

    pv::Error fail() const {
        return pv::Error("couldn't follow the TOML text at byte " + std::to_string(i_));
    }

    void skip_blanks() {
        while (!at_end() && (t_[i_] == ' ' || t_[i_] == '\t')) ++i_;
    }
    // Stops before a line feed or CRLF so that line_break can consume it; a lone carriage return
    // is taken as comment text.
    void skip_comment() {
        while (!at_end() && t_[i_] != '\n' && !starts("\r\n")) ++i_;
    }
    bool line_break() {
        if (peek() == '\n') {
            ++i_;
            return true;
        }
        if (starts("\r\n")) {
            i_ += 2;
            return true;
        }
        return false;
    }
    // Blanks, comments and line breaks, as they may stand inside an array.
    void skip_space() {
        for (;;) {
            skip_blanks();
            if (peek() == '#') skip_comment();
            if (!line_break()) return;
        }
    }
    // What may follow a statement: blanks, a comment, then a line break or the end.
    bool end_of_line() {
        skip_blanks();
        if (peek() == '#') skip_comment();
        return at_end() || line_break();
    }

    // Blanks may stand around the dots: `a . "b.c" = 1` gives the parts a and b.c.
    bool key(std::vector<std::string>& parts) {
        for (;;) {
            skip_blanks();
            std::string part;
            if (!key_part(part)) return false;
            parts.push_back(std::move(part));
            skip_blanks();
            if (!take('.')) return true;
        }
    }

    bool key_part(std::string& out) {
        if (peek() == '"') return basic_string(out);
        if (peek() == '\'') {
            std::size_t end = t_.find('\'', i_ + 1);
            if (end == std::string_view::npos) return false;
            out = t_.substr(i_ + 1, end - i_ - 1);
            i_ = end + 1;
            return true;
        }
        const std::size_t start = i_;
        while (!at_end() && is_bare_key_char(t_[i_])) ++i_;
        out = t_.substr(start, i_ - start);
        // An empty bare part, such as the one before "=" in "= 1", fails.
        return i_ > start;
    }

    // A one-line basic string, decoded into `out`.
    bool basic_string(std::string& out) {
        ++i_;
        for (;;) {
            if (at_end() || t_[i_] == '\n') return false;
            char c = t_[i_++];
            if (c == '"') return true;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (at_end()) return false;
            char e = t_[i_++];
            switch (e) {
                case 'b': out += '\b'; break;
                case 't': out += '\t'; break;
                case 'n': out += '\n'; break;
                case 'f': out += '\f'; break;
                case 'r': out += '\r'; break;
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case 'u':
                case 'U': {
                    const std::size_t digits = e == 'u' ? 4 : 8;
                    std::uint32_t cp = 0;
                    for (std::size_t k = 0; k < digits; ++k) {
                        int v = hex_value(peek());
                        if (v < 0) return false;
                        cp = cp * 16 + static_cast<std::uint32_t>(v);
                        ++i_;
                    }
                    // Code points above the Unicode range and surrogates are refused.
                    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
                    pv::append_utf8(out, cp);
                    break;
                }
                default: return false;
            }
        }
    }

    // A multi-line string opened by three `quote`s; up to two more quotes
    // before the closing three belong to its text.
    bool multi_line_string(char quote) {
        const std::string closing(3, quote);
        i_ += 3;
        for (;;) {
            if (at_end()) return false;
            // In a basic multi-line string the backslash skips the byte after it, so an escaped
            // quote cannot close the string.
            if (quote == '"' && t_[i_] == '\\') {
                i_ += 2;
                continue;
            }
            // For `"""ab"""""` the run grows from 3 to 5 and the cursor moves past all five
            // quotes.
            if (starts(closing)) {
                std::size_t run = 3;
                while (run < 5 && peek(run) == quote) ++run;
                i_ += run;
                return true;
            }
            ++i_;
        }
    }

    bool skip_value(int depth) {
        // Nesting deeper than kMaxDepth fails instead of recursing further.
        if (depth > kMaxDepth) return false;
        const char c = peek();
        if (at_end()) return false;
        if (c == '"') {
            if (starts("\"\"\"")) return multi_line_string('"');
            std::string ignored;
            return basic_string(ignored);
        }
        if (c == '\'') {
            if (starts("'''")) return multi_line_string('\'');
            std::size_t end = t_.find('\'', i_ + 1);
            if (end == std::string_view::npos) return false;
            i_ = end + 1;
            return true;
        }
        if (c == '[') {
            ++i_;
            for (;;) {
                skip_space();
                if (take(']')) return true;
                // Commas are consumed wherever they stand; only the array's closing bracket is
                // looked for.
                if (take(',')) continue;
                if (at_end() || !skip_value(depth + 1)) return false;
            }
        }
        if (c == '{') {
            ++i_;
            for (;;) {
                skip_space();
                if (take('}')) return true;
                if (take(',')) continue;
                std::vector<std::string> ignored;
                // Members of an inline table are a key, "=" and a value; their keys are discarded.
                if (at_end() || !key(ignored)) return false;
                skip_blanks();
                if (!take('=')) return false;
                skip_blanks();
                if (!skip_value(depth + 1)) return false;
            }
        }
        // A number, boolean or date-time (which may hold one blank).
        const std::size_t start = i_;
        while (!at_end() && std::string_view(",]}#\r\n").find(t_[i_]) == std::string_view::npos) ++i_;
        while (i_ > start && (t_[i_ - 1] == ' ' || t_[i_ - 1] == '\t')) --i_;
        // A scalar runs up to a comma, bracket, brace, comment or line break, and trailing blanks
        // are given back: `true  # on` leaves "true", while `a =` followed by a line break fails.
        return i_ > start;
    }

    // Every offset stored in a statement indexes this text.
    std::string_view t_;
    std::size_t i_ = 0;
};

}  // namespace

pv::Result<std::vector<TomlStatement>> scan_toml_statements(std::string_view text) {
    return Scanner(text).run();
}

std::string toml_string(std::string_view text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out = "\"";
    for (char ch : pv::utf8_lossy(text)) {
        const auto c = static_cast<unsigned char>(ch);
        switch (ch) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\f': out += "\\f"; break;
            case '\r': out += "\\r"; break;
            default:
                if (c < 0x20 || c == 0x7F) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0x0F];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
    return out;
}

// Items are joined by ", " inside brackets: {"a","b"} gives ["a", "b"], and an empty vector gives
// [].
std::string toml_string_array(const std::vector<std::string>& items) {
    std::string out = "[";
    for (std::size_t k = 0; k < items.size(); ++k) {
        if (k > 0) out += ", ";
        out += toml_string(items[k]);
    }
    out += "]";
    return out;
}

}  // namespace hooks
