/*
 * Prepares text for desktop bus messages: each function first replaces ill-formed UTF-8, then menu
 * labels escape the mnemonic mark and flatten line breaks, while notification texts are cut to a
 * UTF-16 length and bodies are entity-escaped when asked.
 */
#include "os/tray/texts.h"

#include "common/utf8.h"
#include "vesmark_ai/request.h"

namespace os {

std::string menu_label(std::string_view raw) {
    const std::string label = pv::utf8_lossy(raw);
    std::string out;
    out.reserve(label.size() + 4);
    for (std::size_t i = 0; i < label.size(); ++i) {
        char c = label[i];
        if (c == '_') {
            out += "__";
        } else if (c == '\r' || c == '\n') {
            // A "\r\n" pair counts as one break: "a\r\nb" becomes "a b", not "a  b".
            if (c == '\r' && i + 1 < label.size() && label[i + 1] == '\n') ++i;
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::string notification_title(std::string_view title) {
    return vesmark_ai::truncate_utf16(pv::utf8_lossy(title), kNotifyTitleUnits);
}

std::string notification_body(std::string_view body, bool server_reads_markup) {
    std::string cut = vesmark_ai::truncate_utf16(pv::utf8_lossy(body), kNotifyBodyUnits);
    if (cut.empty()) return " ";
    if (!server_reads_markup) return cut;
    std::string out;
    out.reserve(cut.size() + 16);
    // Escaping runs after the cut, so the unit limit applies to the visible text, not to the
    // entities.
    for (char c : cut) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace os
