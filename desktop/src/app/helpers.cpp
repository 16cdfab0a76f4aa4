/*
 * Small helpers with no shared state: a hyphenated UUID from random hex, a request-id test on
 * engine events, JSON wrapping, and the spacing and trimming of text.
 */
#include "app/helpers.h"

#include "common/random_uuid.h"
#include "common/utf8.h"

namespace app {

std::string new_uuid_string() {
    std::string hex = pv::random_uuid_hex();
    // The hex text is cut at offsets 8, 12, 16 and 20 into groups of 8, 4, 4 and 4 characters and
    // then the rest, joined by hyphens.
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

bool has_request_id(const pv::json::Value& event, std::string_view id) {
    if (!event.is_object()) return false;
    // When the object holds requestId more than once, only the last one is compared.
    const pv::json::Value* value = event.find_last("requestId");
    return value != nullptr && value->is_string() && value->as_string() == id;
}

pv::json::Value question_object(std::string text) {
    return pv::json::Value::object({{"question", pv::json::Value::string(std::move(text)), {}}});
}

std::optional<std::string> value_text(const pv::json::Value& value) {
    if (!value.is_string()) return std::nullopt;
    return value.as_string();
}

void append_spaced(std::string& buffer, std::string_view text) {
    if (!buffer.empty()) {
        unsigned char last = static_cast<unsigned char>(buffer.back());
        // Only the buffer's last byte is checked, and only against ASCII white space: "a" plus "b"
        // gives "a b", while "a\n" plus "b" gives "a\nb".
        bool space =
            last == ' ' || last == '\t' || last == '\n' || last == '\r' || last == '\v' || last == '\f';
        if (!space) buffer += ' ';
    }
    buffer += text;
}

std::string trim_white_space(std::string_view text) {
    std::size_t start = 0;
    while (start < text.size()) {
        pv::Utf8Char c = pv::decode_utf8_at(text, start);
        if (!pv::is_white_space(c.code)) break;
        start += c.size;
    }
    // For text that is all white space, end stays at start and the result is empty. Otherwise end
    // sits just past the last non-white character, so "  hi \n" gives "hi".
    std::size_t end = start;
    for (std::size_t at = start; at < text.size();) {
        pv::Utf8Char c = pv::decode_utf8_at(text, at);
        at += c.size;
        if (!pv::is_white_space(c.code)) end = at;
    }
    return std::string(text.substr(start, end - start));
}

}  // namespace app
