// The small shared helpers: the send button, the unlisted agent kinds, the
// welcome texts, the edge label, the activation word, the saved readers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/saved_readers.h"
#include "support.h"
#include "ui/helpers/small_helpers.h"

namespace {

TEST(Helpers, UnlistedAgentKinds) {
    // Every kind the helper may return, in the order the results are expected.
    static const std::string_view fixed[] = {"claude", "codex", "muse", "gemini"};
    struct Row {
        const char* name;
        std::vector<std::string> shown;
        std::vector<std::string_view> want;
    };
    // muse never appears in a result; the rest come back in fixed's order, minus those shown.
    const Row rows[] = {
        {"unlisted-1.1 none shown, muse has no page", {}, {"claude", "codex", "gemini"}},
        {"unlisted-1.2 some shown", {"codex"}, {"claude", "gemini"}},
        {"unlisted-1.3 every kind shown", {"claude", "codex", "muse", "gemini"}, {}},
        {"unlisted-1.4 exact comparison", {"Claude"}, {"claude", "codex", "gemini"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(sessions::unlisted_agent_kinds(fixed, r.shown), r.want);
    }
}

TEST(Helpers, EdgeLabelAndStartPage) {
    EXPECT_EQ(settings_ui::edge_label("left").text, "Left edge");
    EXPECT_EQ(settings_ui::edge_label("right").text, "Right edge");
    // Only exactly "left" gives the left label; empty or upper-case input falls back to the right
    // edge.
    EXPECT_EQ(settings_ui::edge_label("").text, "Right edge");
    EXPECT_EQ(settings_ui::edge_label("LEFT").text, "Right edge");
    EXPECT_EQ(app::default_start_page(), "show");
}

TEST(Helpers, SavedReaders) {
    // provider_from_str returns a result with value, ok and error.
    EXPECT_EQ(model::provider_from_str("openrouter").value(), model::Provider::OpenRouter);
    auto bad = model::provider_from_str("gemini");
    ASSERT_FALSE(bad.ok());
    // "gemini" is an agent kind but not a provider, and the message lists the accepted providers
    // in order.
    EXPECT_EQ(bad.error().message,
              "unknown variant `gemini`, expected one of `openai`, `anthropic`, `openrouter`");
    EXPECT_EQ(model::new_session_field_from_str("open_in_terminal"), model::NewSessionField::OpenInTerminal);
    EXPECT_EQ(model::new_session_field_from_str("prompt"), model::NewSessionField::Prompt);
    // Only the snake_case spelling is read; camelCase gives nullopt rather than an error message.
    EXPECT_EQ(model::new_session_field_from_str("openInTerminal"), std::nullopt);
    EXPECT_EQ(model::kOwnKeyExpecting, "struct OwnKey");
    EXPECT_EQ(model::kProviderExpecting, "variant identifier");
    EXPECT_EQ(model::kInputsExpecting, "struct Inputs");
}

TEST(Helpers, SendButtonWhenNothingCanBeSent) {
    ui_test::Headless ui;
    components::Response r;
    auto draw = [&] { r = assistant::send_button(false); };
    // Settling lays the button out, so c is its centre for the frames that follow.
    ui.settle(draw);
    // The button is 22 wide.
    EXPECT_EQ(r.rect.GetWidth(), 22);
    const ImVec2 c = r.rect.GetCenter();
    ui.frame(draw, {c, true});
    ui.frame(draw, {c, false});
    // A press then release on the disabled button is no click, and its node reports disabled.
    EXPECT_FALSE(r.clicked);
    // The button is the only widget drawn, so it is node 0.
    const auto& n = ui.accessibility().nodes().at(0);
    EXPECT_EQ(n.label, "Ask");
    EXPECT_FALSE(n.enabled);
    // The same centre is reused because the enabled button is drawn at the same place.
    ui.frame([&] { r = assistant::send_button(true); }, {c, true});
    ui.frame([&] { r = assistant::send_button(true); }, {c, false});
    EXPECT_TRUE(r.clicked);
    EXPECT_TRUE(ui.accessibility().nodes().at(0).enabled);
}

TEST(Helpers, LegendTextsNeverWrap) {
    ui_test::Headless ui;
    static const welcome::LegendRow rows[] = {
        {"Dim", "Nothing needs you."},
        {"Soft glow", "Your agents are working."},
        {"Amber, with a number", "That many agents finished or are asking you something."},
    };
    // One title and detail layout per legend row.
    std::vector<std::pair<text::Layout, text::Layout>> texts;
    ui.settle([&] { texts = welcome::legend_row_texts(rows); });
    ASSERT_EQ(texts.size(), 3u);
    for (const auto& [title, detail] : texts) {
        EXPECT_EQ(title.rows.size(), 1u);
        // Each title and each detail stays on a single row.
        EXPECT_EQ(detail.rows.size(), 1u);
        EXPECT_EQ(detail.spans[0].color, theme::white(140));
        EXPECT_EQ(title.spans[0].face, theme::Face::Semibold);
    }
    // The third detail is over 250 wide yet still one row, so the single-row checks cover long
    // text too.
    EXPECT_GT(texts[2].second.size.x, 250);
}

}  // namespace
