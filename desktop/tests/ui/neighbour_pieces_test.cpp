// Small pieces that neighbouring screens use: Ask's working state at
// start-up, the toast's label, the new-session form's chevron label and the
// composer's field width.
#include <gtest/gtest.h>

#include "app/assistant/state.h"
#include "support.h"
#include "ui/chat/composer.h"
#include "ui/components/strong_label.h"
#include "ui/sessions/new_session_form.h"
#include "ui/theme/color.h"

namespace {

// Vertices of a colour in the last frame's draw data.
int vertices_of(theme::Rgba color) {
    // Counts vertices whose packed colour equals the converted colour exactly, over every draw
    // list of the last frame, and 0 when there is no draw data.
    const ImU32 col = theme::to_imgui(color);
    int n = 0;
    const ImDrawData* data = ImGui::GetDrawData();
    for (int i = 0; data != nullptr && i < data->CmdListsCount; ++i)
        for (const ImDrawVert& v : data->CmdLists[i]->VtxBuffer) n += v.col == col;
    return n;
}

// initial_state must give the same empty state with and without a conversations path, storing the
// path exactly as passed.
TEST(AssistantInitialState, FreshState) {
    for (const auto& path :
         {std::optional<std::filesystem::path>(), std::optional<std::filesystem::path>("/x/a.json")}) {
        assistant::AssistantState s = assistant::initial_state(path);
        EXPECT_FALSE(s.queued_task.has_value());
        EXPECT_TRUE(s.thread_id.empty());
        EXPECT_TRUE(s.last_seen_turns.empty());
        EXPECT_FALSE(s.turns_changed_at.has_value());
        EXPECT_EQ(s.conversations_path, path);
        EXPECT_FALSE(s.history_request.has_value());
        EXPECT_FALSE(s.history_polled_at.has_value());
        // generation is a pointer to an atomic counter that starts at 0.
        ASSERT_NE(s.generation, nullptr);
        EXPECT_EQ(s.generation->load(), 0u);
        EXPECT_TRUE(s.pending_asks.empty());
        EXPECT_EQ(s.last_turn_id, 0u);
        // The first turn handed out takes id 1.
        EXPECT_EQ(++s.last_turn_id, 1u);
    }
    // Each state has its own counter.
    assistant::AssistantState a = assistant::initial_state(std::nullopt);
    // Two states built the same way; bumping a's counter must leave b's at 0, so they do not share
    // one.
    assistant::AssistantState b = assistant::initial_state(std::nullopt);
    a.generation->fetch_add(1);
    EXPECT_EQ(b.generation->load(), 0u);
}

// strong_label must take the whole available width and paint in white(0xE6).
TEST(StrongLabel, SpansTheAreaInItsColour) {
    ui_test::Headless gui({300, 100});
    float width = 0, avail = 0;
    gui.settle([&] {
        avail = ImGui::GetContentRegionAvail().x;
        ImGui::BeginGroup();
        components::strong_label("Saved");
        ImGui::EndGroup();
        width = ImGui::GetItemRectSize().x;
    });
    EXPECT_FLOAT_EQ(width, avail);
    EXPECT_GT(vertices_of(theme::white(0xE6)), 0);
}

// Each case uses a fresh context, settles, then draws one more frame with the mouse on the label's
// centre or far away; only the lit colour may appear, white(255) when hovered and white(0x8C) at
// rest.
TEST(ChevronLabel, ColoursAtRestAndHovered) {
    struct Case {
        const char* text;
        bool hovered;
    };
    int chevron_only = 0;
    for (const Case c :
         {Case{"", false}, Case{"", true}, Case{"Opens in Pyrvane", false}, Case{"Opens in Pyrvane", true}}) {
        SCOPED_TRACE(std::string(c.text) + (c.hovered ? " hovered" : " at rest"));
        ui_test::Headless gui({300, 100});
        components::Response r;
        auto draw = [&] { r = sessions::chevron_label(ImVec2(120, 16), c.text); };
        gui.settle(draw);
        // The hovered position comes from r, which settle has already filled with the label's
        // rect.
        gui.frame(draw, {c.hovered ? r.rect.GetCenter() : ImVec2(-1000, -1000), false});
        const theme::Rgba lit = c.hovered ? theme::white(255) : theme::white(0x8C);
        const theme::Rgba other = c.hovered ? theme::white(0x8C) : theme::white(255);
        EXPECT_GT(vertices_of(lit), 0);
        EXPECT_EQ(vertices_of(other), 0);
        EXPECT_FLOAT_EQ(r.rect.GetWidth(), 120);
        if (std::string_view(c.text).empty()) {
            // The latest empty-text case sets the baseline; the labelled cases that follow must
            // paint more vertices in the lit colour.
            chevron_only = vertices_of(lit);
        } else {
            EXPECT_GT(vertices_of(lit), chevron_only) << "the text is painted beside the chevron";
        }
    }
}

TEST(ComposerWidth, NeverBelowFifty) {
    struct Case {
        float available;
        float width;
    };
    // 300 gives 254, that is 46 less; 96 gives exactly 50, and 95, 40 and 0, which would fall
    // under 50, are raised to 50.
    for (const Case c : {Case{300, 254}, Case{96, 50}, Case{95, 50}, Case{40, 50}, Case{0, 50}})
        EXPECT_FLOAT_EQ(ui::chat::composer_width(c.available), c.width) << c.available;
}

}  // namespace
