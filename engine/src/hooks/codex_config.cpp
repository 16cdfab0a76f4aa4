/*
 * Edits the top-level notify key of a Codex config.toml while leaving the rest of the text as it
 * was. Every edit is made on the raw text, at the statement positions found by
 * scan_toml_statements. toml++ is used only to check the result: adopt parses the text before and
 * after the edit and requires notify to read back as asked, or to be absent. It also requires the
 * rest of the document to be deeply equal, and only then replaces text_ and notify_. parse checks
 * that the text is valid TOML and records its notify value.
 */
#include "hooks/codex_config.h"

// toml++ is used header-only and without exceptions, in this file alone.
#define TOML_HEADER_ONLY 1
// With exceptions off, toml::parse returns a parse_result that is tested as a bool instead of
// throwing.
#define TOML_EXCEPTIONS 0
#include <toml++/toml.h>

#include <algorithm>
#include <cmath>

#include "common/utf8.h"
#include "hooks/toml_statements.h"

namespace hooks {

namespace {

using Kind = TomlStatement::Kind;

pv::Result<toml::table> parse_table(std::string_view text) {
    toml::parse_result parsed = toml::parse(text);
    if (!parsed) {
        const toml::parse_error& err = parsed.error();
        return pv::Error(std::string(err.description()) + " at line " +
                         std::to_string(err.source().begin.line) + " column " +
                         std::to_string(err.source().begin.column));
    }
    return std::move(parsed).table();
}

// A missing notify leaves out default-constructed, and a non-array value gives kind other. For an
// array, only its string items are collected, so strings can be shorter than the array; adopt
// compares both sizes for that reason.
NotifyValue notify_of(const toml::table& table) {
    NotifyValue out;
    const toml::node* node = table.get("notify");
    if (node == nullptr) return out;
    const toml::array* array = node->as_array();
    if (array == nullptr) {
        out.kind = NotifyValue::Kind::other;
        return out;
    }
    out.kind = NotifyValue::Kind::array;
    for (const toml::node& item : *array)
        if (const auto* s = item.as_string()) out.strings.push_back(s->get());
    return out;
}

// Deep equality in which a NaN equals a NaN of the same sign, so that a
// document holding `nan` still reads back as itself.
bool same(const toml::node& a, const toml::node& b) {
    // Types are compared first, so every cast of b below is non-null.
    if (a.type() != b.type()) return false;
    if (const auto* ta = a.as_table()) {
        const auto* tb = b.as_table();
        if (ta->size() != tb->size()) return false;
        for (const auto& [key, value] : *ta) {
            const toml::node* other = tb->get(key.str());
            if (other == nullptr || !same(value, *other)) return false;
        }
        return true;
    }
    if (const auto* aa = a.as_array()) {
        const auto* ab = b.as_array();
        if (aa->size() != ab->size()) return false;
        for (std::size_t k = 0; k < aa->size(); ++k)
            if (!same(*aa->get(k), *ab->get(k))) return false;
        return true;
    }
    // Zeros of opposite sign count as different, so 0.0 and -0.0 do not match.
    if (const auto* fa = a.as_floating_point()) {
        const double x = fa->get(), y = b.as_floating_point()->get();
        if (std::isnan(x) || std::isnan(y))
            return std::isnan(x) && std::isnan(y) && std::signbit(x) == std::signbit(y);
        return x == y && std::signbit(x) == std::signbit(y);
    }
    if (const auto* s = a.as_string()) return s->get() == b.as_string()->get();
    if (const auto* i = a.as_integer()) return i->get() == b.as_integer()->get();
    if (const auto* v = a.as_boolean()) return v->get() == b.as_boolean()->get();
    if (const auto* d = a.as_date()) return d->get() == b.as_date()->get();
    if (const auto* t = a.as_time()) return t->get() == b.as_time()->get();
    if (const auto* dt = a.as_date_time()) return dt->get() == b.as_date_time()->get();
    // Any node type not handled above counts as unequal.
    return false;
}

bool is_top_level_notify(const TomlStatement& st) {
    // A dotted key such as notify.x has two parts and does not match here.
    return st.kind == Kind::key_value && st.key.size() == 1 && st.key[0] == "notify";
}

// The line break the document uses.
std::string_view line_break_of(std::string_view text) {
    std::size_t lf = text.find('\n');
    // "\r\n" is chosen only when the first line break follows a '\r'. A text with no line break,
    // or one whose first byte is '\n', gets "\n".
    return lf != std::string_view::npos && lf > 0 && text[lf - 1] == '\r' ? "\r\n" : "\n";
}

struct Range {
    std::size_t begin, end;  // bytes [begin, end) of the text
};

// Every statement that gives `notify` its value: the top-level key-values
// whose key begins with it and the sections of headers that begin with it.
std::vector<Range> notify_ranges(std::string_view text, const std::vector<TomlStatement>& statements) {
    std::vector<Range> out;
    // Turns false at the first header; any key-value after it belongs to a table, not the top
    // level.
    bool top_level = true;
    for (std::size_t k = 0; k < statements.size(); ++k) {
        const TomlStatement& st = statements[k];
        if (st.kind != Kind::key_value) {
            top_level = false;
            // A header whose first key part is notify claims its whole section, up to the next
            // header or the end of the text.
            if (st.key.front() != "notify") continue;
            std::size_t end = text.size();
            for (std::size_t n = k + 1; n < statements.size(); ++n) {
                if (statements[n].kind != Kind::key_value) {
                    end = statements[n].line_begin;
                    break;
                }
            }
            out.push_back({st.line_begin, end});
        } else if (top_level && st.key.front() == "notify") {
            out.push_back({st.line_begin, st.line_end});
        }
    }
    return out;
}

// Expects the ranges in ascending order without overlap, which notify_ranges gives because it
// follows statement order.
std::string without(std::string_view text, const std::vector<Range>& ranges) {
    std::string out;
    std::size_t at = 0;
    for (const Range& r : ranges) {
        out.append(text.substr(at, r.begin - at));
        at = r.end;
    }
    out.append(text.substr(at));
    return out;
}

// Inserts "notify = [...]" as a top-level key of a document that has none.
pv::Result<std::string> with_new_key(std::string text, const std::string& line) {
    // The statements are scanned again because the text has already had ranges removed.
    const auto statements = PV_TRY(scan_toml_statements(text));
    const std::string_view nl = line_break_of(text);
    const TomlStatement* last_top = nullptr;
    for (const TomlStatement& st : statements) {
        // The new key goes after the last key-value before the first header, so it stays at top
        // level.
        if (st.kind != Kind::key_value) break;
        last_top = &st;
    }
    if (last_top != nullptr) {
        std::size_t at = last_top->line_end;
        // When that statement ends at the end of the text without a line break, one is added
        // before the new line.
        const bool ends_line = at > 0 && text[at - 1] == '\n';
        text.insert(at, (ends_line ? "" : std::string(nl)) + line + std::string(nl));
        return text;
    }
    // With no top-level key-values the key goes first, after a UTF-8 byte order mark when there is
    // one.
    const std::size_t at = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    std::string block = line + std::string(nl);
    const std::string_view rest = std::string_view(text).substr(at);
    // A blank line separates the key from what follows. For example, "[a]\n" becomes "notify =
    // [...]\n\n[a]\n", while an empty text gets just the line.
    if (!rest.empty() && !rest.starts_with("\n") && !rest.starts_with("\r\n")) block += nl;
    text.insert(at, block);
    return text;
}

}  // namespace

pv::Result<CodexConfig> CodexConfig::parse(std::string text) {
    toml::table table = PV_TRY(parse_table(text));
    NotifyValue notify = notify_of(table);
    return CodexConfig(std::move(text), std::move(notify));
}

pv::Status CodexConfig::set_notify(const std::vector<std::string>& argv) {
    const std::string value = toml_string_array(argv);
    const auto statements = PV_TRY(scan_toml_statements(text_));
    // Scanning stops at the first header. A plain top-level notify has only its value bytes
    // replaced, which keeps its key spelling, spacing and any trailing comment.
    for (const TomlStatement& st : statements) {
        if (st.kind != Kind::key_value) break;
        if (!is_top_level_notify(st)) continue;
        std::string edited = text_;
        edited.replace(st.value_begin, st.value_end - st.value_begin, value);
        return adopt(std::move(edited), &argv);
    }
    // Otherwise every dotted or table form of notify is removed before a plain key is added.
    std::string edited = without(text_, notify_ranges(text_, statements));
    edited = PV_TRY(with_new_key(std::move(edited), "notify = " + value));
    return adopt(std::move(edited), &argv);
}

pv::Status CodexConfig::remove_notify() {
    const auto statements = PV_TRY(scan_toml_statements(text_));
    return adopt(without(text_, notify_ranges(text_, statements)), nullptr);
}

pv::Status CodexConfig::adopt(std::string edited, const std::vector<std::string>* argv) {
    // Every failed check gives this one error and leaves text_ and notify_ unchanged.
    const pv::Error refused("the edited configuration doesn't read back as expected");
    auto before = parse_table(text_);
    auto after = parse_table(edited);
    if (!before.ok() || !after.ok()) return refused;
    NotifyValue notify = notify_of(*after);
    if (argv != nullptr) {
        // The array must have exactly argv's length with all items strings, and each must equal
        // its argv entry after utf8_lossy.
        const toml::array* array = after->get_as<toml::array>("notify");
        if (array == nullptr || array->size() != argv->size() || notify.strings.size() != argv->size())
            return refused;
        for (std::size_t k = 0; k < argv->size(); ++k)
            if (notify.strings[k] != pv::utf8_lossy((*argv)[k])) return refused;
    } else if (notify.kind != NotifyValue::Kind::missing) {
        return refused;
    }
    // With notify erased from both sides, everything else must be unchanged by the edit.
    before->erase("notify");
    after->erase("notify");
    if (!same(*before, *after)) return refused;
    text_ = std::move(edited);
    notify_ = std::move(notify);
    return pv::ok();
}

std::vector<std::string> codex_notify_argv(const std::string& engine_path) {
    return {pv::utf8_lossy(engine_path), "hook", "codex"};
}

// An array of which any string item contains pyrvane-engine; items are not otherwise checked.
bool is_engine_notify(const NotifyValue& notify) {
    return notify.kind == NotifyValue::Kind::array &&
           std::any_of(notify.strings.begin(), notify.strings.end(),
                       [](const std::string& s) { return s.find("pyrvane-engine") != std::string::npos; });
}

}  // namespace hooks
