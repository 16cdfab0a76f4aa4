// Light Markdown into the layout job, without a window: the sections with
// their text, face, size, italics, colour and background, the link spans,
// the link rule and the character references.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "support.h"
#include "ui/markdown/entities.h"
#include "ui/markdown/job.h"
#include "ui/markdown/link_rule.h"
#include "ui/markdown/render.h"

namespace {

using markdown::LinkSpan;
using theme::Face;

// Default colour of expected sections: the Table test sets the style's colour to this same value,
// so plain, strong, italic and code sections must all come back in it.
constexpr theme::Rgba kInk = theme::white(230);
// A default-constructed colour, expected as the background of every section that is not code.
constexpr theme::Rgba kNone{};

// One expected section; the size is the style's (12.5) or one less for code.
struct Sec {
    std::string text;
    Face face = Face::Regular;
    bool italic = false;
    // Only link() replaces this, with markdown::kLinkColour; every other builder keeps kInk.
    theme::Rgba colour = kInk;
};

// Each builder fills Sec in field order, so plain() gives Regular, not italic, in kInk, and the
// others change only the face or italic flag.
Sec plain(std::string t) { return {std::move(t)}; }
Sec italic(std::string t) { return {std::move(t), Face::Regular, true}; }
Sec strong(std::string t) { return {std::move(t), Face::Semibold}; }
Sec both(std::string t) { return {std::move(t), Face::Semibold, true}; }
Sec code(std::string t) { return {std::move(t), Face::Mono}; }
// A link keeps kLinkColour whatever its face, so a strong part of a link is written link(text,
// Face::Semibold), not strong(text).
Sec link(std::string t, Face f = Face::Regular) { return {std::move(t), f, false, markdown::kLinkColour}; }

// One table row: the name traced on failure, the Markdown source, the sections build_job must
// return in order, and the link spans, which default to none.
struct Case {
    const char* name;
    std::string source;
    std::vector<Sec> sections;
    // Span ranges are byte offsets into the joined section text, end exclusive: in "go [Here](…)
    // now", "go " is 3 bytes and "Here" 4, giving {url, 3, 7}.
    std::vector<LinkSpan> links = {};
};

// The rows pin the light dialect: block syntax such as headings, lists, quotes and rules stays as
// typed, while fenced code, emphasis, code spans, escapes, references, images and live links
// change the text.
std::vector<Case> cases() {
    return {
        {"heading mark shows as typed", "# Title", {plain("# Title")}},
        {"block marks show as typed line by line",
         "- item\n1. one\n> quote\n---\n```",
         {plain("- item\n1. one\n> quote\n---\n```")}},
        {"a fenced block is one code section, lines joined by spaces",
         "```\nint a;\nint b;\n```",
         {code("int a; int b; ")}},
        {"blank lines and four leading spaces are kept", "a\n\n    b\n", {plain("a\n\n    b\n")}},
        {"two spaces before a line feed stay, then a break", "a  \nb", {plain("a  \nb")}},
        {"a backslash before a line feed is dropped", "a\\\nb", {plain("a\nb")}},
        {"emphasis, strong and both",
         "*a* **b** ***c***",
         {italic("a"), plain(" "), strong("b"), plain(" "), both("c")}},
        {"code inside emphasis is not italic", "*x `y` z*", {italic("x "), code("y"), italic(" z")}},
        {"code inside strong is Mono", "**`y`**", {code("y")}},
        {"character references", "&amp; &#x41; &#66; &nosuch; &ne;", {plain("& A B &nosuch; \u2260")}},
        {"a reference to nothing is U+FFFD", "&#0;", {plain("\uFFFD")}},
        {"backslash escapes", "\\*not\\* \\`x\\` \\[y\\]", {plain("*not* `x` [y]")}},
        {"an image shows its description, not its address",
         "see ![the chart](https://x.y/c.png)",
         {plain("see the chart")}},
        {"a live link is blue and one span",
         "go [Here](HTTPS://Example.COM) now",
         {plain("go "), link("Here"), plain(" now")},
         {{"https://example.com/", 3, 7}}},
        {"a partly strong link is one span",
         "[a **b** c](http://h.io/x)",
         {link("a "), link("b", Face::Semibold), link(" c")},
         {{"http://h.io/x", 0, 5}}},
        {"an address in angle brackets is live",
         "<https://x.y>",
         {link("https://x.y")},
         {{"https://x.y/", 0, 11}}},
        {"a bare address stays text", "https://x.y", {plain("https://x.y")}},
        {"a link that fails the rule is plain text",
         "[run](javascript:alert(1)) [f](ftp://x.y)",
         {plain("run f")}},
        {"two links side by side stay two spans",
         "[a](http://a.b)[b](http://c.d)",
         {link("ab")},
         {{"http://a.b/", 0, 1}, {"http://c.d/", 1, 2}}},
        {"references in a destination are resolved",
         "[x](http://a.b/?q=1&amp;r=2)",
         {link("x")},
         {{"http://a.b/?q=1&r=2", 0, 1}}},
        {"inline HTML shows as typed", "a <b>bold</b>", {plain("a <b>bold</b>")}},
        {"NUL and ill-formed UTF-8 become U+FFFD", std::string("a\0b\xff", 4), {plain("a\uFFFDb\uFFFD")}},
        {"a text holding a marker-like text shows it",
         "\u00a70123456789abcdef\u00a7 \u00a7\u00a7",
         {plain("\u00a70123456789abcdef\u00a7 \u00a7\u00a7")}},
        {"the empty text has no section", "", {}},
        {"a trailing line feed is an empty last line", "a\n", {plain("a\n")}},
    };
}

// Every row goes through build_job with size 12.5 and colour kInk; the section count is asserted
// first, so the index loop never reads past either vector.
TEST(MarkdownJob, Table) {
    markdown::MarkdownStyle style;
    style.size = 12.5f;
    style.colour = kInk;
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.name);
        const markdown::Job job = markdown::build_job(c.source, style);
        ASSERT_EQ(job.sections.size(), c.sections.size());
        for (std::size_t i = 0; i < c.sections.size(); ++i) {
            SCOPED_TRACE(i);
            const text::Span& got = job.sections[i];
            const Sec& want = c.sections[i];
            EXPECT_EQ(got.text, want.text);
            EXPECT_EQ(got.face, want.face);
            EXPECT_EQ(got.italic, want.italic);
            EXPECT_EQ(got.color, want.colour);
            // Code sections are expected to differ from the rest in just two fields: a background
            // and a size one point smaller, 12.5 giving 11.5.
            const bool is_code = want.face == Face::Mono;
            EXPECT_FLOAT_EQ(got.size, is_code ? 11.5f : 12.5f);
            EXPECT_EQ(got.background, is_code ? markdown::kCodeBackground : kNone);
            // None of these rows expects underline, strike-through or letter spacing; links are
            // told apart by colour alone.
            EXPECT_FALSE(got.underline || got.strike);
            EXPECT_EQ(got.letter_spacing, 0);
        }
        // Link spans must match exactly, order included; rows without links expect an empty list.
        EXPECT_EQ(job.links, c.links);
    }
}

// The row limit comes from the style and the row height from build_job's optional third argument;
// both land in job.options and default to 0.
TEST(MarkdownJob, RowLimitAndRowHeight) {
    markdown::MarkdownStyle style;
    EXPECT_EQ(markdown::build_job("x", style).options.max_rows, 0);  // no limit
    EXPECT_EQ(markdown::build_job("x", style).options.row_height, 0);
    style.max_rows = 5;
    const markdown::Job job = markdown::build_job("x", style, 17.5f);
    EXPECT_EQ(job.options.max_rows, 5);
    EXPECT_FLOAT_EQ(job.options.row_height, 17.5f);
}

// marker_for puts the hash, as sixteen hex digits, between section signs and lengthens the marker
// with further section signs while it still occurs in the text.
TEST(MarkdownJob, MarkerGrowsUntilTheTextLacksIt) {
    const std::string m = markdown::marker_for("plain", 0xABCDEF);
    EXPECT_EQ(m, "\u00a70000000000abcdef\u00a7");
    const std::string holding = "x " + m + " and " + m + "\u00a7 y";
    // Worked case: holding contains m and m§, so both fail, while m§§ does not occur (m§ is
    // followed by " y"), so m§§ is returned.
    EXPECT_EQ(markdown::marker_for(holding, 0xABCDEF), m + "\u00a7\u00a7");
    // Whatever it is, the marker of a text never occurs in it.
    for (const std::string& t : {std::string("a\nb"), holding, std::string("\u00a7\u00a7\u00a7")}) {
        EXPECT_EQ(t.find(markdown::marker_for(t, markdown::text_hash(t))), std::string::npos);
    }
}

// Pathological inputs must finish and keep their text: 10,000 asterisks on each side of x, a
// 100,000-byte line that must come back as one unchanged section, and about 1 MiB of mixed inline
// syntax.
TEST(MarkdownJob, BadInputRendersInBoundedTime) {
    markdown::MarkdownStyle style;
    const std::string nested(10000, '*');
    const std::string deep = nested + "x" + nested;
    EXPECT_FALSE(markdown::build_job(deep, style).sections.empty());
    const std::string long_line(100000, 'w');
    const markdown::Job line = markdown::build_job(long_line, style);
    ASSERT_EQ(line.sections.size(), 1u);
    EXPECT_EQ(line.sections[0].text, long_line);
    std::string big;
    while (big.size() < (1u << 20)) big += "Some *emphasis*, `code`, [a link](https://x.y/p) and text.\n";
    std::size_t total = 0;
    for (const text::Span& s : markdown::build_job(big, style).sections) total += s.text.size();
    // Markup characters and link addresses are dropped from each repeated line, yet most of its
    // bytes are words, so the total must stay above half the source.
    EXPECT_GT(total, big.size() / 2);
}

// The same inputs drawn in a GUI frame: laid out and painted, each row
// within the width, nothing lost.
TEST(MarkdownJob, BadInputIsDrawn) {
    // A 360-wide headless frame; each input is drawn and laid out at the frame's content width,
    // and every row must fit within 360 points plus half a point.
    ui_test::Headless ui({360, 400});
    const std::string nested(10000, '*');
    std::string big;
    while (big.size() < (1u << 20)) big += "Some *emphasis*, `code`, [a link](https://x.y/p) and text.\n";
    const std::vector<std::string> inputs = {nested + "x" + nested, std::string(100000, 'w'),
                                             std::string("\0\xff\xc3(", 4), big};
    for (const std::string& in : inputs) {
        std::shared_ptr<const markdown::Block> block;
        // render and layout_block take the same text and style in the same frame, so the block
        // checked is the one laid out for the drawn width.
        ui.settle([&] {
            markdown::render(in, markdown::MarkdownStyle{});
            block =
                markdown::layout_block(in, markdown::MarkdownStyle{}, 0, ImGui::GetContentRegionAvail().x);
        });
        ASSERT_TRUE(block);
        EXPECT_FALSE(block->layout.glyphs.empty());
        for (const text::Row& r : block->layout.rows) EXPECT_LE(r.width, 360.5f);
    }
}

// A destination and what live_link should return for it; nullopt means the link is shown as plain
// text.
struct RuleCase {
    std::string destination;
    std::optional<std::string> url;
};

// The rows accept http, https and mailto, lower-case scheme and host, drop default ports, add a
// root path and turn a non-ASCII host into its punycode form; other schemes, empty authorities,
// control characters and relative or empty destinations are rejected.
TEST(MarkdownLinkRule, Table) {
    const std::vector<RuleCase> rows = {
        {"HTTPS://Example.COM", "https://example.com/"},
        {"http://EXAMPLE.com:80/a?b#c", "http://example.com/a?b#c"},
        {"https://example.com:8443", "https://example.com:8443/"},
        {"mailto:someone@example.com", "mailto:someone@example.com"},
        {"https://b\u00fccher.example/", "https://xn--bcher-kva.example/"},
        {"ftp://x.y/file", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"http:", std::nullopt},
        {"http://", std::nullopt},
        {"mailto:", std::nullopt},
        {"http://x.y/a\x01"
         "b",
         std::nullopt},
        {"http://x.y/\t", std::nullopt},
        {"http://x.y/\x7f", std::nullopt},
        {"http://x.y/\xc2\x85", std::nullopt},  // U+0085, a C1 control
        {"/relative/path", std::nullopt},
        {"", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
    };
    for (const RuleCase& r : rows) {
        SCOPED_TRACE(r.destination);
        EXPECT_EQ(markdown::live_link(r.destination), r.url);
    }
}

// resolve_entity takes one reference: named ones come from a table, numeric ones by code point,
// with zero, surrogates and 1114112 (one past U+10FFFF) giving U+FFFD; unknown names, bad digits,
// an empty name or a missing semicolon come back unchanged.
TEST(MarkdownEntities, Table) {
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"&amp;", "&"},           {"&lt;", "<"},
        {"&nbsp;", "\u00a0"},     {"&NotEqualTilde;", "\u2242\u0338"},
        {"&#x41;", "A"},          {"&#X1F600;", "\U0001F600"},
        {"&#65;", "A"},           {"&#xD800;", "\uFFFD"},
        {"&#1114112;", "\uFFFD"}, {"&#0;", "\uFFFD"},
        {"&nosuch;", "&nosuch;"}, {"&amp", "&amp"},
        {"&#xZZ;", "&#xZZ;"},     {"&;", "&;"},
    };
    for (const auto& [in, out] : rows) {
        SCOPED_TRACE(in);
        EXPECT_EQ(markdown::resolve_entity(in), out);
    }
}

}  // namespace
