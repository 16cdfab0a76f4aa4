/*
 * Writes and reads Desktop Entry text. desktop_entry_text checks every text, quotes each argument
 * with exec_argument, joins them with spaces, and then escapes the whole Exec value again with
 * entry_string, so Exec carries two layers of escaping. On the way back, desktop_entry_keys undoes
 * the outer layer and exec_program the inner one.
 */
#include "platform/desktop_entry.h"

#include "common/json/reader.h"
#include "common/utf8.h"

namespace platform {

namespace {

// Whether the text can be written into an entry at all.
bool representable(std::string_view text) {
    if (!pv::json::valid_utf8(text)) return false;
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\n' && c != '\t' && c != '\r') || c == 0x7F) return false;
    return true;
}

}  // namespace

std::string exec_argument(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        // Example: a$b%c becomes "a\$b%%c", quotes included.
        if (c == '"' || c == '`' || c == '$' || c == '\\') out += '\\';
        if (c == '%') out += '%';
        out += c;
    }
    out += '"';
    return out;
}

std::string entry_string(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\t': out += "\\t"; break;
            case '\r': out += "\\r"; break;
            default: out += c;
        }
    }
    return out;
}

pv::Result<std::string> desktop_entry_text(const DesktopEntry& entry) {
    // The name is checked first, then each argument, then the other texts; the first failure is
    // returned.
    if (!representable(entry.name)) return pv::Error("the entry's name can't stand in a desktop entry");
    if (entry.exec.empty()) return pv::Error("a desktop entry needs a program to start");
    std::string exec;
    for (const std::string& arg : entry.exec) {
        if (!representable(arg))
            return pv::Error("\"" + pv::utf8_lossy(arg) + "\" can't stand in a desktop entry");
        if (!exec.empty()) exec += ' ';
        exec += exec_argument(arg);
    }
    for (const std::string* value : {&entry.working_folder, &entry.icon, &entry.comment}) {
        if (!representable(*value))
            return pv::Error("\"" + pv::utf8_lossy(*value) + "\" can't stand in a desktop entry");
    }
    std::string text = "[Desktop Entry]\nType=Application\n";
    text += "Name=" + entry_string(entry.name) + "\n";
    if (!entry.comment.empty()) text += "Comment=" + entry_string(entry.comment) + "\n";
    // Example: the argument a\b becomes "a\\b" by exec_argument and then "a\\\\b" here.
    text += "Exec=" + entry_string(exec) + "\n";
    if (!entry.working_folder.empty()) text += "Path=" + entry_string(entry.working_folder) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + entry_string(entry.icon) + "\n";
    if (entry.hidden_from_menus) text += "NoDisplay=true\n";
    return text;
}

namespace {

// Only a trailing CR is dropped, so lines ending in CRLF read like LF lines.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::string unescaped(std::string_view value) {
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
        // A backslash that ends the value has nothing to escape and is kept as is.
        if (value[i] != '\\' || i + 1 == value.size()) {
            out += value[i];
            continue;
        }
        switch (value[++i]) {
            case 's': out += ' '; break;
            case 'n': out += '\n'; break;
            case 't': out += '\t'; break;
            case 'r': out += '\r'; break;
            case '\\': out += '\\'; break;
            default:  // not an escape of the format: kept as written
                out += '\\';
                out += value[i];
        }
    }
    return out;
}

}  // namespace

std::map<std::string, std::string> desktop_entry_keys(std::string_view text) {
    std::map<std::string, std::string> keys;
    bool in_entry = false;
    while (!text.empty()) {
        std::size_t end = text.find('\n');
        std::string_view line = trimmed(text.substr(0, end));
        // A last line without a line feed is still read.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        if (line.empty() || line.front() == '#') continue;
        if (line.front() == '[') {
            // Any other group header stops reading until a "[Desktop Entry]" header comes again.
            in_entry = line == "[Desktop Entry]";
            continue;
        }
        std::size_t eq = line.find('=');
        if (!in_entry || eq == std::string_view::npos) continue;
        std::string_view key = trimmed(line.substr(0, eq));
        if (key.empty()) continue;
        // emplace leaves an existing key alone, so the first value of a repeated key is kept.
        keys.emplace(std::string(key), unescaped(trimmed(line.substr(eq + 1))));
    }
    return keys;
}

std::string exec_program(std::string_view exec) {
    while (!exec.empty() && (exec.front() == ' ' || exec.front() == '\t')) exec.remove_prefix(1);
    if (exec.empty()) return {};
    std::string out;
    // An unquoted program ends at the first blank and is not unescaped.
    if (exec.front() != '"') {
        for (char c : exec) {
            if (c == ' ' || c == '\t') break;
            out += c;
        }
        return out;
    }
    for (std::size_t i = 1; i < exec.size(); ++i) {
        if (exec[i] == '"') return out;
        // A backslash takes the next character literally: "a\"b" gives a"b. A backslash as the
        // last character is copied, and the loop then ends without a closing quote.
        if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
        out += exec[i];
    }
    return {};  // the quote is not closed
}

}  // namespace platform
