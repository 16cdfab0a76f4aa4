// The chat view on a headless context: the notices of the message list, the
// loading and working lines, the header, bubble widths, More and Less on
// bubbles with equal keys, the copy button, and texts that must draw
// without breaking anything.
#include "ui/chat/chat_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support.h"
#include "ui/chat/bubble_key.h"
#include "ui/input/frame_input.h"

namespace {

// Sets no time, so equal texts of the same role share a base key.
model::ChatMessage msg(model::Role role, std::string text) {
    model::ChatMessage m;
    m.role = role;
    m.text = std::move(text);
    return m;
}

// Owns everything a ScreenContext refers to, so all of it outlives every frame. The headless
// window is 380 by 900 points.
struct ChatScene : ::testing::Test {
    ui_test::Headless gui{{380, 900}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    model::Agent agent;
    bool whole_view = false;

    void SetUp() override {
        // Points the UI's key reads at this fixture's FrameInput; TearDown clears it so no later
        // test reads a destroyed object.
        input::set_current(&keys);
        agent.id = "a1";
        agent.kind = "codex";
        agent.handle = "bob";
        // The chat belongs to "a1", the same id as the agent, and is supported, so the unreadable
        // notice shows only where a row turns support off.
        m.chat.emplace();
        m.chat->agent_id = "a1";
        m.chat->supported = true;
    }
    void TearDown() override { input::set_current(nullptr); }

    // whole_view picks the full view with its header at height 900; otherwise only the message
    // list is drawn.
    void draw() {
        ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
        if (whole_view)
            ui::chat::chat_view(ctx, agent, 900);
        else
            ui::chat::message_list(ctx, agent);
    }
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame([&] { draw(); }, in);
    }
    // After gui.settle, one more plain frame is drawn and its actions are dropped, so a test sees
    // only the actions its own input causes.
    void settle() {
        gui.settle([&] { draw(); });
        frame();
        actions.clear();
    }
    // Labels come from the accessibility tree of the last frame drawn.
    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (const auto& n : gui.accessibility().nodes()) out.push_back(n.label);
        return out;
    }
    bool shows(std::string_view text) {
        auto all = labels();
        return std::any_of(all.begin(), all.end(),
                           [&](const std::string& l) { return l.find(text) != l.npos; });
    }
    // The pointers refer into gui's node list and are read before the next frame draws.
    std::vector<const a11y::Node*> nodes(std::string_view label) {
        std::vector<const a11y::Node*> out;
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) out.push_back(&n);
        return out;
    }
    // Move, press and release on three frames, so a widget sees a full click at one point.
    void click_at(ImVec2 at) {
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
};

// The rows reuse one fixture and reset every field they depend on. Their notices show the order:
// an ambiguous session match beats an unsupported chat, an unsupported chat beats loading, and
// loading gives way to messages once any exist.
TEST_F(ChatScene, ListNoticesByRule) {
    struct Row {
        const char* name;
        std::optional<std::string> match;
        bool supported, loading;
        std::size_t messages;
        std::string shown;  // a part of a label that must show
    };
    const Row rows[] = {
        {"ambiguous", "ambiguous", true, false, 3, "Another Codex session works in this folder"},
        {"ambiguous wins over unreadable", "ambiguous", false, false, 0, "Another Codex session"},
        {"unreadable", "exact", false, true, 3, "Pyrvane can't read Codex conversations yet."},
        {"loading", std::nullopt, true, true, 0, "Loading the conversation…"},
        {"empty", std::nullopt, true, false, 0, "No messages yet."},
        {"loading with messages shows them", std::nullopt, true, true, 1, "line 0"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        agent.session_match = row.match;
        m.chat->supported = row.supported;
        m.chat->loading = row.loading;
        m.chat->messages.clear();
        for (std::size_t i = 0; i < row.messages; ++i)
            m.chat->messages.push_back(msg(model::Role::Agent, "line " + std::to_string(i)));
        settle();
        EXPECT_TRUE(shows(row.shown));
        // The loading line shows only in the row that expects it. For example, "loading with
        // messages" has loading set but must not show it.
        EXPECT_EQ(shows("Loading the conversation…"), row.shown == "Loading the conversation…");
    }
}

TEST_F(ChatScene, RecentNoticeFrom120Messages) {
    // 119 and 120 bracket the count at which the recent-only notice appears; the loop leaves 120
    // messages for the click below.
    for (std::size_t count : {119u, 120u}) {
        m.chat->messages.assign(count, msg(model::Role::Tool, "ls"));
        settle();
        EXPECT_EQ(shows("Recent messages only."), count == 120) << count;
    }
    // Its Open focuses the agent.
    const auto open = nodes("Open");
    ASSERT_EQ(open.size(), 1u);
    click_at(open[0]->rect.GetCenter());
    // The click yields exactly one action, FocusAgent for "a1".
    ASSERT_EQ(actions.size(), 1u);
    auto* focus = std::get_if<app::Action::FocusAgent>(&actions[0].v);
    ASSERT_NE(focus, nullptr);
    EXPECT_EQ(focus->agent_id, "a1");
}

TEST_F(ChatScene, WorkingLineFollowsTheState) {
    m.chat->messages = {msg(model::Role::User, "go")};
    for (auto s : {model::AgentState::Working, model::AgentState::Waiting}) {
        agent.state = s;
        settle();
        EXPECT_EQ(shows("Working…"), s == model::AgentState::Working);
    }
}

TEST_F(ChatScene, UserBubbleWidth) {
    // user_bubble_width measures with the loaded font, so it runs inside a frame. "ok" and "" both
    // give 42, a 400-character line is held to 340 at width 380, and width 50 still gives 30.
    settle();  // fonts
    gui.frame([&] {
        EXPECT_EQ(ui::chat::user_bubble_width("ok", 380), 42);
        EXPECT_EQ(ui::chat::user_bubble_width("", 380), 42);
        EXPECT_EQ(ui::chat::user_bubble_width(std::string(400, 'w'), 380), 340);
        EXPECT_EQ(ui::chat::user_bubble_width("x", 50), 30);  // never below 30
        const float two = ui::chat::user_bubble_width("a\nwider line", 380);
        EXPECT_EQ(two, ui::chat::user_bubble_width("wider line", 380));  // the widest line counts
    });
}

TEST_F(ChatScene, OneWordUserBubbleIsRightAligned) {
    m.chat->messages = {msg(model::Role::User, "ok\n\n(Started from Vesmark Pyrvane in ~/site)")};
    settle();
    const auto ok = nodes("ok");
    ASSERT_EQ(ok.size(), 1u);
    EXPECT_FALSE(shows("Started from"));
    // The text sits 10 points inside a 42-point bubble at the right edge.
    const float right_edge = ImGui::GetMainViewport()->Size.x;
    // A bubble drawn from the left edge would put "ok" far outside this band.
    EXPECT_GT(ok[0]->rect.Min.x, right_edge - 60);
}

TEST_F(ChatScene, EqualKeysExpandOneAtATime) {
    std::string tall;
    // Forty rows split by blank lines make each bubble tall enough to fold and show More.
    for (int i = 0; i < 40; ++i) tall += "row " + std::to_string(i) + "\n\n";
    m.chat->messages = {msg(model::Role::Agent, tall), msg(model::Role::Agent, tall)};
    settle();
    auto more = nodes("More");
    ASSERT_EQ(more.size(), 2u);
    click_at(more[1]->rect.GetCenter());
    const std::vector<std::string> keys = ui::chat::bubble_keys(m.chat->messages);
    // Only the second bubble's key, "#1" after the base, is expanded, even though both texts are
    // equal.
    EXPECT_EQ(state.expanded_bubbles, model::TextSet{keys[1]});
    EXPECT_EQ(keys[1], keys[0] + "#1");
    // A redraw shows the change: one Less and one More.
    frame();
    EXPECT_EQ(nodes("Less").size(), 1u);
    EXPECT_EQ(nodes("More").size(), 1u);
    EXPECT_TRUE(actions.empty());  // More and Less change the view only
}

TEST_F(ChatScene, ShortAgentMessageHasNoMore) {
    m.chat->messages = {msg(model::Role::Agent, "short")};
    settle();
    EXPECT_TRUE(nodes("More").empty());
}

TEST_F(ChatScene, HeaderNameStateAndPlace) {
    whole_view = true;
    // NeedsInput shows "Needs you". Once live is false, the badge becomes "Recent" and the state
    // label goes.
    agent.state = model::AgentState::NeedsInput;
    agent.tmux.emplace();
    agent.tmux->target = "w:1.0";
    settle();
    EXPECT_EQ(nodes("@bob").size(), 1u);
    EXPECT_EQ(nodes("tmux w:1.0").size(), 1u);
    EXPECT_EQ(nodes("Needs you").size(), 1u);
    agent.live = false;
    settle();
    EXPECT_EQ(nodes("Recent").size(), 1u);
    EXPECT_TRUE(nodes("Needs you").empty());
}

TEST_F(ChatScene, BadInputDraws) {
    // 1 MiB with a space every 100 bytes, an unbroken 100,000-byte line, an unclosed fence, a lone
    // '#', ill-formed UTF-8 and an empty text. Each one is drawn in all three roles, and the test
    // passes if drawing finishes.
    std::string big(1 << 20, 'a');
    for (std::size_t i = 0; i < big.size(); i += 100) big[i] = ' ';
    const std::string texts[] = {big, std::string(100'000, 'x'), "```\nunclosed\nfence",
                                 "#", "bad \xff\xfe utf-8 \xc3", ""};
    for (const std::string& t : texts) {
        m.chat->messages = {msg(model::Role::Agent, t), msg(model::Role::User, t), msg(model::Role::Tool, t)};
        settle();
    }
    // 10,000 messages in the whole view still show the recent-only notice.
    m.chat->messages.assign(10'000, msg(model::Role::Agent, "hello"));
    whole_view = true;
    settle();
    EXPECT_TRUE(shows("Recent messages only."));
}

}  // namespace
