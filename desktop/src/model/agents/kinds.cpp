/*
 * Maps an agent kind id to a display name and an optional home page through a fixed table that is
 * searched in order, with a Unicode-aware fallback for ids outside it. upper_first decodes the
 * first UTF-8 character with ICU macros, converts it to UTF-16, upper-cases it with u_strToUpper,
 * re-encodes the result as UTF-8 and appends the untouched rest. Any decoding or conversion
 * failure returns the input unchanged, so callers always get some text back.
 */
#include "model/agents/kinds.h"

#include <unicode/uchar.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>
#include <unicode/utf8.h>

#include <array>

namespace model {

namespace {

// The id is compared byte for byte with the kind an agent carries.
struct KindRow {
    std::string_view id;
    std::string_view name;
    std::string_view home;  // empty: no home page
};

// The declared size must match the row count: extra rows would be value-initialised with an empty
// id, and find_kind("") would then return one of them.
constexpr std::array<KindRow, 18> kKinds = {{
    {"claude", "Claude Code", "https://docs.anthropic.com/en/docs/claude-code/overview"},
    {"codex", "Codex", "https://github.com/openai/codex"},
    {"gemini", "Gemini CLI", "https://github.com/google-gemini/gemini-cli"},
    {"opencode", "OpenCode", "https://opencode.ai"},
    {"pi", "Pi", "https://github.com/badlogic/pi-mono"},
    {"qwen", "Qwen Code", "https://github.com/QwenLM/qwen-code"},
    {"cursor", "Cursor", "https://cursor.com/cli"},
    {"copilot", "Copilot", "https://github.com/github/copilot-cli"},
    {"amp", "Amp", "https://ampcode.com"},
    {"aider", "Aider", "https://aider.chat"},
    {"goose", "Goose", "https://github.com/block/goose"},
    {"kimi", "Kimi", "https://github.com/MoonshotAI/kimi-cli"},
    {"droid", "Droid", "https://factory.ai"},
    {"crush", "Crush", "https://github.com/charmbracelet/crush"},
    {"auggie", "Auggie", "https://www.augmentcode.com"},
    {"grok", "Grok", "https://x.ai"},
    {"vesmark", "Vesmark", "https://vesmark.com/harness"},
    {"muse", "Muse", ""},
}};

// Returns a pointer into the static table, which stays valid for the whole program; the first row
// with a matching id wins.
const KindRow* find_kind(std::string_view id) {
    for (const auto& row : kKinds)
        if (row.id == id) return &row;
    return nullptr;
}

}  // namespace

std::string upper_first(std::string_view id) {
    if (id.empty()) return {};
    const auto* bytes = reinterpret_cast<const uint8_t*>(id.data());
    const auto length = static_cast<int32_t>(id.size());
    int32_t next = 0;
    UChar32 c = 0;
    // U8_NEXT moves `next` past the first character and sets c negative for an ill-formed
    // sequence, such as a lone continuation byte, which sends the text back as it is.
    U8_NEXT(bytes, next, length, c);
    if (c < 0) return std::string(id);

    UChar one[U16_MAX_LENGTH];
    int32_t one_len = 0;
    UBool error = false;
    // u_strToUpper works on UTF-16, so the character is first written as one or two UTF-16 units.
    U16_APPEND(one, one_len, U16_MAX_LENGTH, c, error);
    if (error) return std::string(id);

    // A full case mapping yields at most three characters.
    constexpr int32_t kMaxUpper = 16;
    UChar upper[kMaxUpper];
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale string selects the root locale. A result longer than the buffer reports its
    // needed length with a failure status, and either check sends the text back unchanged.
    int32_t upper_len = u_strToUpper(upper, kMaxUpper, one, one_len, "", &status);
    if (U_FAILURE(status) || upper_len > kMaxUpper) return std::string(id);

    // Each UTF-16 unit becomes at most three UTF-8 bytes, so 48 bytes hold any 16 units.
    char utf8[kMaxUpper * 3];
    int32_t utf8_len = 0;
    status = U_ZERO_ERROR;
    u_strToUTF8(utf8, sizeof utf8, &utf8_len, upper, upper_len, &status);
    if (U_FAILURE(status)) return std::string(id);

    std::string out(utf8, static_cast<std::size_t>(utf8_len));
    // `next` is the byte length of the first character, so the rest is copied byte for byte
    // without any further checking.
    out.append(id.substr(static_cast<std::size_t>(next)));
    return out;
}

std::string agent_display_name(std::string_view kind) {
    // A known id takes its table name as written, never upper_first's output.
    if (const auto* row = find_kind(kind)) return std::string(row->name);
    if (kind.empty()) return {};
    return upper_first(kind);
}

std::optional<std::string_view> agent_home_page(std::string_view kind) {
    const auto* row = find_kind(kind);
    // An empty home field counts as no page, the same as an unknown id.
    if (row == nullptr || row->home.empty()) return std::nullopt;
    return row->home;
}

}  // namespace model
