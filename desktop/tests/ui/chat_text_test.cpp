// The chat's text rules: bubble keys, context stripping, block splitting and
// the header's texts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/chat/bubble_key.h"
#include "ui/chat/header_text.h"
#include "ui/chat/strip_context.h"
#include "ui/components/split_blocks.h"

namespace {

using components::Block;
using Kind = components::Block::Kind;

// Expected values are Python 3.11's bytes hash with PYTHONHASHSEED=0, which is
// SipHash-1-3 with both keys 0:
//   PYTHONHASHSEED=0 python3 -c 'print(hash(b"text\xff") % 2**64)'
TEST(ChatBubbleKey, MatchesSipHash13OfTextAndFF) {
    // Each case pairs an input with the 64-bit value text_hash must return once the 0xFF byte is
    // appended to it.
    struct Case {
        std::string text;
        std::uint64_t hash;
    };
    // With the appended byte, the rows run through an empty input, short partial blocks, exactly
    // one 8-byte block, one block plus a tail, and a long text that spans several blocks.
    const Case cases[] = {
        {"", 3476900567878811119ULL},           // only the 0xFF byte
        {"a", 8186225505942432243ULL},          //
        {"text", 9737151508951142383ULL},       //
        {"abcdefg", 2492161047327640297ULL},    // with 0xFF: one whole block, empty tail
        {"abcdefgh", 6689927370435554326ULL},   // with 0xFF: one block and a one-byte tail
        {"\xc3\xa9", 15485919753795404723ULL},  // "é": bytes, not code points
        {"hello world, a longer text of several blocks", 13321433596984647233ULL},
    };
    // The streamed text names the failing case in the failure message.
    for (const Case& c : cases) EXPECT_EQ(ui::chat::text_hash(c.text), c.hash) << c.text;
    // The raw function without the 0xFF byte, also from Python: hash(b"text").
    EXPECT_EQ(ui::chat::siphash13("text"), 8000993259118358886ULL);
    // Eight bytes with no 0xFF make exactly one full block and an empty tail, the counterpart of
    // text_hash("abcdefgh"), which gains a one-byte tail.
    EXPECT_EQ(ui::chat::siphash13("abcdefgh"), 4574395652268504554ULL);
}

// Sets only role, text and time, so the keys in the next test differ by these three fields alone.
model::ChatMessage message(model::Role role, std::string text, std::optional<std::string> at = std::nullopt) {
    model::ChatMessage m;
    m.role = role;
    m.text = std::move(text);
    m.at = std::move(at);
    return m;
}

// Keys are role|time|hash, and a repeated key gets "#n" counted over the whole list, not only over
// neighbours.
TEST(ChatBubbleKey, RoleTimeHashAndNumberedDuplicates) {
    using model::Role;
    std::vector<model::ChatMessage> messages = {
        message(Role::Agent, "text"),         message(Role::Agent, "text"),
        message(Role::User, "text", "10:00"), message(Role::Tool, "text"),
        message(Role::Agent, "text"),         message(Role::Agent, "text", ""),  // empty time: same key
    };
    // bubble_keys returns one key per message, in message order.
    std::vector<std::string> keys = ui::chat::bubble_keys(messages);
    // The base key for an Agent "text" message with no time: an empty field between the bars, then
    // text_hash("text") from the test above. In the trace, the first Agent message takes it bare
    // and the second takes "#1". User and Tool differ by role and use no number. The fifth takes
    // "#2" and the sixth, whose time is "", takes "#3".
    const std::string agent = "Agent||9737151508951142383";
    EXPECT_EQ(keys, (std::vector<std::string>{agent, agent + "#1", "User|10:00|9737151508951142383",
                                              "Tool||9737151508951142383", agent + "#2", agent + "#3"}));
    // An empty list gives an empty result.
    EXPECT_TRUE(ui::chat::bubble_keys({}).empty());
    // A one-letter case change alters the hash part, so keys are case-sensitive.
    EXPECT_NE(ui::chat::bubble_key(message(Role::Agent, "texT")), agent);  // another text, another key
}

// strip_context cuts at the first of several context markers and keeps what comes before it. A
// marker counts only after a blank line ("\n\n"), and the marker text need not be complete: the
// bare "What this computer already has" row still cuts.
TEST(ChatStripContext, CutAtTheEarliestMarker) {
    struct Case {
        std::string text, shown;
    };
    // The two "Look" rows swap the order of the markers and both give "Look", so the earliest
    // position wins and no marker has priority. A single line feed before a marker leaves the text
    // whole.
    const Case cases[] = {
        {"Fix the test", "Fix the test"},
        {"Fix it\n\n(Started from Vesmark Pyrvane on main)", "Fix it"},
        {"Look\n\nFor context, a screenshot of my screen\n\nYou're connected to Vesmark Bus", "Look"},
        {"Look\n\nYou're connected to Vesmark Bus\n\nFor context, a screenshot of my screen", "Look"},
        {"Go\n\nWhat this Mac already has: x", "Go"},
        {"Go\n\nWhat this computer already has: x", "Go"},
        {"\n\nWhat this computer already has", ""},
        {"one line feed\n(Started from Vesmark Pyrvane", "one line feed\n(Started from Vesmark Pyrvane"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(ui::chat::strip_context(c.text), c.shown) << c.text;
}

// Block builders: only Item carries a marker, and the other kinds take an empty one.
Block para(std::string text) { return {Kind::Paragraph, {}, std::move(text)}; }
Block heading(std::string text) { return {Kind::Heading, {}, std::move(text)}; }
Block item(std::string marker, std::string text) { return {Kind::Item, std::move(marker), std::move(text)}; }
Block code(std::string text) { return {Kind::Code, {}, std::move(text)}; }

// One case per rule of split_blocks, named so that a failure points to the rule.
TEST(SplitBlocks, EveryLineRule) {
    struct Case {
        const char* name;
        std::string text;
        std::vector<Block> blocks;
    };
    // Consecutive non-blank lines join verbatim into one paragraph. A blank or white-space-only
    // line ends it, and U+3000 counts as white space. A line starting with ``` (after indentation)
    // opens a fence and drops its language. Any later ``` line closes the fence, and an unclosed
    // fence runs to the end. Headings drop their '#' signs and trailing spaces. "-", "*" and "•"
    // followed by a space become "•" items. A numbered item needs only numeric characters before
    // the first ". ". Ill-formed UTF-8 stays as paragraph text.
    const Case cases[] = {
        {"empty text", "", {}},
        {"lines joined, untrimmed", "one\n  two \nthree", {para("one\n  two \nthree")}},
        {"blank line splits", "a\n\nb", {para("a"), para("b")}},
        {"white-space-only line splits", "a\n \t\u3000\nb", {para("a"), para("b")}},
        {"trailing line feed adds nothing", "a\n", {para("a")}},
        {"fence with language",
         "```cpp\nint x;\n  y();\n```\nafter",
         {code("int x;\n  y();"), para("after")}},
        {"indented fences", "  ```\ncode\n   ```  ", {code("code")}},
        {"unclosed fence", "text\n```py\nprint(1)\n\nprint(2)", {para("text"), code("print(1)\n\nprint(2)")}},
        {"unclosed empty fence", "```", {code("")}},
        {"fence closes on any ``` line", "```\na\n```js\nb", {code("a"), para("b")}},
        {"two backticks are text", "``\nx", {para("``\nx")}},
        {"lone number sign", "#", {heading("")}},
        {"hashtag", "#tag words", {heading("tag words")}},
        {"heading levels", "### Title  \nbody", {heading("Title"), para("body")}},
        {"heading splits paragraph", "a\n# H\nb", {para("a"), heading("H"), para("b")}},
        {"bullets", "- one\n* two\n• three", {item("•", "one"), item("•", "two"), item("•", "three")}},
        {"indented bullet", "   - x", {item("•", "x")}},
        {"lone hyphen", "-", {para("-")}},
        {"hyphen and trailing spaces", "-   ", {para("-   ")}},
        {"hyphen without space", "-x", {para("-x")}},
        {"numbered item", "10. word", {item("10.", "word")}},
        {"decimal number stays text", "1.5 word", {para("1.5 word")}},
        {"first '. ' decides", "3. a. b", {item("3.", "a. b")}},
        {"letters before '. '", "v2. next", {para("v2. next")}},
        {"nothing before '. '", ". x", {para(". x")}},
        {"Arabic-Indic digits", "\u0661\u0662. x", {item("\u0661\u0662.", "x")}},
        {"superscript is numeric", "\u00b2. x", {item("\u00b2.", "x")}},
        {"ill-formed byte", "\xff. x\n\xc3", {para("\xff. x\n\xc3")}},
        {"item ends paragraph", "intro\n1. first\nmore", {para("intro"), item("1.", "first"), para("more")}},
    };
    for (const Case& c : cases) EXPECT_EQ(components::split_blocks(c.text), c.blocks) << c.name;
}

TEST(SplitBlocks, HugeInputsDoNotBreak) {
    // A single 100,000-byte line is one paragraph.
    std::string long_line(100'000, 'x');
    ASSERT_EQ(components::split_blocks(long_line).size(), 1u);
    std::string many;
    // Each pair of iterations makes four lines: "- item", "```", "- item", "```". These are an
    // item and then a fence holding "- item", so 2 blocks per 2 iterations. 20,000 iterations give
    // 20,000 blocks, and the final line feed adds nothing.
    for (int i = 0; i < 20'000; ++i) many += "- item\n```\n";
    EXPECT_EQ(components::split_blocks(many).size(), 20'000u);
}

// Only id, kind and handle are set, so every other field starts empty and each case below adds
// one.
model::Agent agent() {
    model::Agent a;
    a.id = "a1";
    a.kind = "claude";
    a.handle = "bob";
    return a;
}

TEST(ChatHeader, SecondLine) {
    struct Case {
        const char* name;
        model::Agent agent;
        std::string line;
    };
    // The cases build on one agent in turn, so each row shows which field takes the place of those
    // set before it. A tmux target shows as "tmux <target>" and a host added later does not
    // displace it. A source replaces both, a project joins the source with " · ", and a title
    // replaces everything.
    std::vector<Case> cases;
    cases.push_back({"nothing", agent(), ""});
    model::Agent a = agent();
    a.tmux.emplace();
    a.tmux->target = "work:1.0";
    cases.push_back({"tmux only", a, "tmux work:1.0"});
    a.host.emplace();
    a.host->app = "Ghostty";
    cases.push_back({"tmux before host", a, "tmux work:1.0"});
    a.source = "phone";
    cases.push_back({"source first", a, "phone"});
    a.project = "site";
    cases.push_back({"project and place", a, "site · phone"});
    // A fresh agent, so the project is seen with no source, tmux or host.
    model::Agent p = agent();
    p.project = "site";
    cases.push_back({"project only", p, "site"});
    a.title = "Fix login";
    cases.push_back({"title wins", a, "Fix login"});
    for (const Case& c : cases) EXPECT_EQ(ui::chat::header_second_line(c.agent), c.line) << c.name;
}

TEST(ChatHeader, LiveAndRecentTooltip) {
    model::Agent a = agent();
    EXPECT_TRUE(model::is_live(a));  // absent counts as live
    a.live = false;
    EXPECT_FALSE(model::is_live(a));
    // With no source the tooltip uses the word "app"; once a source is set, its value takes that
    // place.
    EXPECT_EQ(ui::chat::recent_tooltip(a), "A app session that isn't running now");
    a.source = "phone";
    EXPECT_EQ(ui::chat::recent_tooltip(a), "A phone session that isn't running now");
    // Only two states are checked, each against the theme helper's value as returned.
    EXPECT_EQ(ui::chat::state_color(model::AgentState::Working), theme::opaque(0x4D94FF));
    EXPECT_EQ(ui::chat::state_color(model::AgentState::Unknown), theme::white(89));
    // The notices are checked by substring, and each must include the agent kind it is given.
    EXPECT_NE(ui::chat::unreadable_notice("Codex").find("read Codex conversations"), std::string::npos);
    EXPECT_NE(ui::chat::ambiguous_notice("Codex").find("Another Codex session"), std::string::npos);
}

}  // namespace
