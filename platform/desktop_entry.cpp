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
    text += "Exec=" + entry_string(exec) + "\n";
    if (!entry.working_folder.empty()) text += "Path=" + entry_string(entry.working_folder) + "\n";
    if (!entry.icon.empty()) text += "Icon=" + entry_string(entry.icon) + "\n";
    if (entry.hidden_from_menus) text += "NoDisplay=true\n";
    return text;
}

}  // namespace platform
