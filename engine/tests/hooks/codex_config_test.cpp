// Codex's config.toml edited as text: only the top-level `notify` changes,
// every other byte stays; what the document holds at `notify`; parse errors.
#include "hooks/codex_config.h"

#include <gtest/gtest.h>

#include "hooks/toml_statements.h"

namespace {

using hooks::CodexConfig;
using hooks::NotifyValue;

// kArgv is the argument list every set_notify call in this file writes; kLine is the exact line
// expected for it and kValue its right-hand side alone, so expected texts are built by
// concatenation. The strings are joined by ", " inside brackets, with " = " after the key.
const std::vector<std::string> kArgv = {"/e/pyrvane-engine", "hook", "codex"};
const std::string kLine = R"(notify = ["/e/pyrvane-engine", "hook", "codex"])";
const std::string kValue = R"(["/e/pyrvane-engine", "hook", "codex"])";

// Each row gives one input document and the exact text expected after each of the two edits, both
// applied to separate copies of the same parsed config.
struct EditRow {
    const char* name;
    std::string before;
    std::string after_set;     // after set_notify(kArgv)
    std::string after_remove;  // after remove_notify()
};

TEST(CodexConfig, EditsOnlyNotify) {
    // The rows pin down where a new line goes (after the last top-level key, or at the very top
    // with a blank line when the document opens with a table), that the line ending style and a
    // byte order mark are kept, that an existing value is replaced between the key and any
    // trailing comment, and that every top-level form of notify (plain, quoted, escaped, dotted,
    // table, array of tables) is replaced or removed as a whole.
    static const EditRow kRows[] = {
        {"toml-1.1 empty document", "", kLine + "\n", ""},
        {"toml-1.2 top-level keys and comments: after the last key",
         "# mine\nmodel = \"o3\" # best\n\napproval = 'never'\n\n[tui]\nx = 1\n",
         "# mine\nmodel = \"o3\" # best\n\napproval = 'never'\n" + kLine + "\n\n[tui]\nx = 1\n",
         "# mine\nmodel = \"o3\" # best\n\napproval = 'never'\n\n[tui]\nx = 1\n"},
        {"toml-1.3 only tables: at the top, a blank line after", "[tui]\nx = 1\n",
         kLine + "\n\n[tui]\nx = 1\n", "[tui]\nx = 1\n"},
        {"toml-1.4 last key without a line break", "a = 1", "a = 1\n" + kLine + "\n", "a = 1"},
        {"toml-1.5 CRLF lines", "a = 1\r\n\r\n[t]\r\n", "a = 1\r\n" + kLine + "\r\n\r\n[t]\r\n",
         "a = 1\r\n\r\n[t]\r\n"},
        {"toml-1.6 byte order mark", "\xEF\xBB\xBF[t]\n", "\xEF\xBB\xBF" + kLine + "\n\n[t]\n",
         "\xEF\xBB\xBF[t]\n"},
        {"toml-2.1 notify replaced in place, comment kept", "a = 1\nnotify = [\"x\"]   # run x\nb = 2\n",
         "a = 1\nnotify = " + kValue + "   # run x\nb = 2\n", "a = 1\nb = 2\n"},
        {"toml-2.2 multi-line array with comments and tricky strings",
         "notify = [\n  \"a]\", # c ]\n  'b#',\n  \"\"\"c\n\"\"\",\n]\nz = 1\n",
         "notify = " + kValue + "\nz = 1\n", "z = 1\n"},
        {"toml-2.3 notify as a text", "notify = \"x\"\n", "notify = " + kValue + "\n", ""},
        {"toml-2.4 quoted key", "\"notify\" = []\n", "\"notify\" = " + kValue + "\n", ""},
        {"toml-2.5 literal quoted key, blanks around", "  'notify'\t=\t[ 1 ]  \n",
         "  'notify'\t=\t" + kValue + "  \n", ""},
        {"toml-2.6 escaped key", "\"\\u006eotify\" = 1\n", "\"\\u006eotify\" = " + kValue + "\n", ""},
        {"toml-3.1 notify in a multi-line string is no key",
         "x = \"\"\"\nnotify = 1\n\"\"\"\"\ny = '''\n[notify]\n'''\n",
         "x = \"\"\"\nnotify = 1\n\"\"\"\"\ny = '''\n[notify]\n'''\n" + kLine + "\n",
         "x = \"\"\"\nnotify = 1\n\"\"\"\"\ny = '''\n[notify]\n'''\n"},
        {"toml-3.2 notify of a table is not top-level", "[a]\nnotify = 1\n", kLine + "\n\n[a]\nnotify = 1\n",
         "[a]\nnotify = 1\n"},
        {"toml-3.3 notify inside an inline table", "a = {notify = 1, b = \"}\"}\n",
         "a = {notify = 1, b = \"}\"}\n" + kLine + "\n", "a = {notify = 1, b = \"}\"}\n"},
        {"toml-3.4 a date-time with a blank and a nan", "d = 1979-05-27 07:32:00Z # c\nf = nan\n",
         "d = 1979-05-27 07:32:00Z # c\nf = nan\n" + kLine + "\n", "d = 1979-05-27 07:32:00Z # c\nf = nan\n"},
        {"toml-4.1 a notify table is taken out",
         "a = 1\n[notify]\nx = 1\n# c\n[b]\ny = 2\n[notify.sub]\nz = 3\n",
         "a = 1\n" + kLine + "\n[b]\ny = 2\n", "a = 1\n[b]\ny = 2\n"},
        {"toml-4.2 dotted top-level keys of notify", "notify.a = 1\nnotify . b = 2\nc = 3\n",
         "c = 3\n" + kLine + "\n", "c = 3\n"},
        {"toml-4.3 an array of notify tables", "[[notify]]\nx = 1\n[[notify]]\nx = 2\n", kLine + "\n", ""},
    };
    // SCOPED_TRACE puts the row name on every failure, since the rows share one loop.
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto config = CodexConfig::parse(row.before);
        ASSERT_TRUE(config.ok()) << config.error().full_text();
        // The parsed config is copied, so the removal below starts from the original text and not
        // from the result of set_notify.
        CodexConfig set = *config;
        auto s = set.set_notify(kArgv);
        ASSERT_TRUE(s.ok()) << s.error().full_text();
        EXPECT_EQ(set.text(), row.after_set);
        // notify() is read back from the edited text, so these checks show the written line parses
        // as an array of exactly kArgv.
        EXPECT_EQ(set.notify().kind, NotifyValue::Kind::array);
        EXPECT_EQ(set.notify().strings, kArgv);
        EXPECT_TRUE(hooks::is_engine_notify(set.notify()));

        CodexConfig removed = *config;
        s = removed.remove_notify();
        ASSERT_TRUE(s.ok()) << s.error().full_text();
        EXPECT_EQ(removed.text(), row.after_remove);
        // Kind is missing after removal even in the rows where notify was a table, dotted keys or
        // an array of tables.
        EXPECT_EQ(removed.notify().kind, NotifyValue::Kind::missing);
    }
}

TEST(CodexConfig, ReadsNotify) {
    struct Row {
        const char* name;
        std::string text;
        NotifyValue::Kind kind;
        std::vector<std::string> strings;
        bool engine;
    };
    // Only arrays give kind array, and only their string elements are kept: notify-2 yields {"a",
    // "b"}, skipping 1 and the nested array. A string or a table is kind other with no strings.
    // notify-5 counts as the engine's although its path differs from kArgv, while notify-4, a
    // single string naming the engine, does not.
    static const Row kRows[] = {
        {"notify-1 missing", "a = 1\n", NotifyValue::Kind::missing, {}, false},
        {"notify-2 texts only, others skipped",
         "notify = [\"a\", 1, \"b\", [\"c\"]]\n",
         NotifyValue::Kind::array,
         {"a", "b"},
         false},
        {"notify-3 empty array", "notify = []\n", NotifyValue::Kind::array, {}, false},
        {"notify-4 a text", "notify = \"pyrvane-engine\"\n", NotifyValue::Kind::other, {}, false},
        {"notify-5 the engine's",
         "notify = [\"/old/pyrvane-engine\", \"hook\", \"codex\"]\n",
         NotifyValue::Kind::array,
         {"/old/pyrvane-engine", "hook", "codex"},
         true},
        {"notify-6 a table", "[notify]\nx = \"pyrvane-engine\"\n", NotifyValue::Kind::other, {}, false},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        // Every row here must parse; only the reading of notify is under test.
        auto config = CodexConfig::parse(row.text);
        ASSERT_TRUE(config.ok());
        EXPECT_EQ(config->notify().kind, row.kind);
        EXPECT_EQ(config->notify().strings, row.strings);
        EXPECT_EQ(hooks::is_engine_notify(config->notify()), row.engine);
    }
}

TEST(CodexConfig, ParseErrors) {
    struct Row {
        const char* name;
        std::string text;
        std::string error;
    };
    // The messages come through word for word from the parser, with 1-based line and column: in "a
    // = 2" the column is 5, where the repeated value starts.
    static const Row kRows[] = {
        {"toml-err-1 unclosed array", "notify = [\"a\"\n",
         "Error while parsing array: encountered end-of-file at line 1 column 15"},
        {"toml-err-2 key defined twice", "a = 1\na = 2\n",
         "Error while parsing key-value pair: cannot redefine existing integer 'a' at line 2 column 5"},
        {"toml-err-3 not UTF-8", "a = \"\xff\"\n", "Encountered invalid utf-8 sequence at line 1 column 5"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto config = CodexConfig::parse(row.text);
        ASSERT_FALSE(config.ok());
        EXPECT_EQ(config.error().full_text(), row.error);
    }
}

TEST(CodexConfig, WritesAnyTextAsTomlString) {
    // The first element holds a quote, a backslash, a tab, a line feed, the control bytes 0x01 and
    // 0x7f and two shell characters; the second is a byte that is not valid UTF-8; the third is a
    // valid two-byte character.
    const std::vector<std::string> argv = {"/a \"b\" \\c\t\n\x01\x7f$`", "\xff", "\u00e9"};
    auto config = CodexConfig::parse("");
    ASSERT_TRUE(config.ok());
    ASSERT_TRUE(config->set_notify(argv).ok());
    EXPECT_EQ(config->text(),
              "notify = [\"/a \\\"b\\\" \\\\c\\t\\n\\u0001\\u007F$`\", \"\xEF\xBF\xBD\", \"\u00e9\"]\n");
    auto again = CodexConfig::parse(config->text());
    ASSERT_TRUE(again.ok());
    // Parsing the written text gives back the first and third elements exactly, but the second
    // comes back as U+FFFD, not as the 0xFF byte it started as.
    EXPECT_EQ(again->notify().strings, (std::vector<std::string>{argv[0], "\xEF\xBF\xBD", "\u00e9"}));
}

TEST(TomlStatements, RangesOfKeysAndHeaders) {
    // The text holds a dotted key, an array spread over two lines, a trailing comment, an
    // array-of-tables header with blanks and a quoted part, and an indented last line with no
    // final line break.
    const std::string text = "a.b = [1,\n 2] # x\n[[t . 'u']]\n  c = \"d\"";
    auto statements = hooks::scan_toml_statements(text);
    ASSERT_TRUE(statements.ok());
    ASSERT_EQ(statements->size(), 3u);
    const auto& kv = (*statements)[0];
    EXPECT_EQ(kv.key, (std::vector<std::string>{"a", "b"}));
    // The value range spans the whole array, line break included, and stops before the blank and
    // the comment.
    EXPECT_EQ(text.substr(kv.value_begin, kv.value_end - kv.value_begin), "[1,\n 2]");
    // A key-value statement's line ends where the next statement's line begins, so its comment and
    // line break belong to it.
    EXPECT_EQ(kv.line_end, text.find("[[t"));
    const auto& header = (*statements)[1];
    EXPECT_EQ(header.kind, hooks::TomlStatement::Kind::array_table);
    // Header key parts come out trimmed and unquoted: "t . 'u'" becomes {"t", "u"}.
    EXPECT_EQ(header.key, (std::vector<std::string>{"t", "u"}));
    const auto& last = (*statements)[2];
    // line_begin includes the indentation; with no final line break, line_end is the text's size.
    EXPECT_EQ(last.line_begin, text.find("  c"));
    EXPECT_EQ(last.line_end, text.size());
}

// Documents with every kind of value and key before the top-level keys end:
// the new key lands after them, and nothing else moves.
TEST(CodexConfig, FollowsEveryKindOfValue) {
    // Each document starts with a top-level key and exercises one thing the statement scanner has
    // to step over correctly: quoted keys holding '=', '#' and '.', escaped quotes, line-ending
    // backslashes and extra quotes in multi-line strings, every number and date-time form, inline
    // tables and nested arrays holding brackets, comments between array elements, and table
    // headers.
    static const char* const kDocs[] = {
        "\"a=b#c\" = 1\n'x.y' = 'c:\\path\\' # c\n",
        "s = \"q\\\"uote # not a comment\"\nl = 'no \\escape'\n",
        "m = \"\"\"\nline \\\n  continued \"\" \\\"\"\"\"\"\n",
        "lit = '''\n'' two quotes '''''\n",
        "n = [+1_000, 0x1F, 0o17, 0b11, inf, -inf, nan, 6.02e23, -0.0]\n",
        "d = [1979-05-27T07:32:00-08:00, 1979-05-27, 07:32:00.999, 1979-05-27 07:32:00]\n",
        "t = [ { a = 1, b = { c = [\"]\", '}'] } },\n  # between\n  { d = \"#\" } , ]\n",
        "nested = [[1, [2, [3]]], [\"a\"]]\n",
        "x = 1\n[ a . \"b\" ] # header comment\nk = 1\n[[ c ]]\n[[c]]\n",
        "e = \"\\u00e9\\U0001F600\"\n\"\u00e9\" = 1\n",
    };
    for (const char* doc : kDocs) {
        SCOPED_TRACE(doc);
        auto config = CodexConfig::parse(doc);
        ASSERT_TRUE(config.ok()) << config.error().full_text();
        auto s = config->set_notify(kArgv);
        ASSERT_TRUE(s.ok()) << s.error().full_text();
        std::string text = config->text();
        const std::size_t at = text.find(kLine + "\n");
        ASSERT_NE(at, std::string::npos);
        // Taking out just the inserted line must give back the document byte for byte, so nothing
        // else was added or moved; no blank line is added here because every document starts with
        // a key.
        EXPECT_EQ(text.erase(at, kLine.size() + 1), doc);
        ASSERT_TRUE(config->remove_notify().ok());
        // Removing the key that was just set restores the original text exactly.
        EXPECT_EQ(config->text(), doc);
    }
}

}  // namespace
