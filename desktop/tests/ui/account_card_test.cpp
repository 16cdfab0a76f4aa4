// The account card through the render harness: its views by account and
// view state, and its clicks and keys aimed at the accessibility nodes.
#include "ui/cards/account/account_card.h"

#include <gtest/gtest.h>

#include "support.h"
#include "ui/input/frame_input.h"

namespace {

// One headless render harness per test case. It holds the model and UI state the card reads and
// writes, and the actions it emits.
struct Card {
    ui_test::Headless gui{{360, 400}};
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    bool header = true;

    // Installs keys as the current frame input for the Card's lifetime. The destructor clears it
    // again, so no later test sees a pointer to a destroyed Card.
    Card() { input::set_current(&keys); }
    ~Card() { input::set_current(nullptr); }

    // Starts a key frame, then draws the card once with the given pointer and key input.
    void frame(const ui_test::Input& in = {}) {
        keys.begin_frame();
        gui.frame(
            [&] {
                ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
                account::show_card(ctx, header);
            },
            in);
    }
    // Four empty frames before any lookup, so the nodes found afterwards come from a frame drawn
    // after the test's changes.
    void settle() {
        for (int i = 0; i < 4; ++i) frame();
    }
    // The first node from the latest frame whose label matches exactly; null when none matches.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    bool has(std::string_view label) { return node(label) != nullptr; }
    void click(std::string_view label) {
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        ImGui::SetCurrentContext(gui.context());
        // Pushes the last click time far into the past, so ImGui does not read this press as the
        // second half of a double click.
        ImGui::GetIO().MouseClickedTime[ImGuiMouseButton_Left] = -1e9;
        const ImVec2 at = n->rect.GetCenter();
        // Hover, press and release each get their own frame at the node's centre.
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
    // Clicks the field to focus it, maps Enter to key 13, sends that key with the pointer resting
    // on the field, then draws one more frame.
    void press_enter_in(std::string_view field) {
        click(field);
        ImGui::SetCurrentContext(gui.context());
        ImGui::GetIO().KeyMap[ImGuiKey_Enter] = 13;
        ui_test::Input enter{node(field)->rect.GetCenter(), false};
        enter.key = 13;
        frame(enter);
        frame();
    }
    // Counts the recorded actions whose variant holds T.
    template <class T>
    std::size_t count() {
        std::size_t n = 0;
        for (auto& a : actions) n += std::holds_alternative<T>(a.v);
        return n;
    }
};

TEST(AccountCard, ViewsByState) {
    struct Case {
        const char* name;
        bool signed_in;
        bool pending;
        bool use_email;
        std::vector<const char*> shown;
        std::vector<const char*> hidden;
    };
    const Case cases[] = {
        {"signed in",
         true,
         false,
         true,
         {"Connected to Vesmark", "ada@example.com", "Sign Out"},
         {"Google", "Email", "Use email and password", "Finish signing in in your browser\u2026",
          "the error"}},
        {"signed out",
         false,
         false,
         false,
         {"Connect to Vesmark", "Sign in with your Vesmark account.", "Google", "GitHub", "Apple",
          "Use email and password", "the error"},
         {"Sign Out", "Email", "Cancel"}},
        {"waiting for the browser",
         false,
         true,
         false,
         {"Connect to Vesmark", "Finish signing in in your browser\u2026", "Cancel", "the error"},
         {"Google", "Email"}},
        {"e-mail form",
         false,
         false,
         true,
         {"Email", "Password", "Back", "Sign In", "the error"},
         {"Google", "Cancel", "Signing in\u2026"}},
        {"e-mail form while signing in",
         false,
         true,
         true,
         {"Email", "Password", "Signing in\u2026", "the error"},
         {"Sign In", "Finish signing in in your browser\u2026"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Card card;
        // Every case carries the same error text and a typed password, so the lists above decide
        // where each one is shown.
        if (c.signed_in) card.m.account.signed_in = model::Account{"ada@example.com"};
        card.m.account.pending = c.pending;
        card.m.account.error = "the error";
        card.state.account_use_email = c.use_email;
        card.state.account_password = "typed";
        card.settle();
        for (const char* label : c.shown) EXPECT_TRUE(card.has(label)) << label;
        for (const char* label : c.hidden) EXPECT_FALSE(card.has(label)) << label;
        // Signing in resets the e-mail form and clears the password; while signed out, the typed
        // password is kept.
        if (c.signed_in) {
            EXPECT_FALSE(card.state.account_use_email);
            EXPECT_TRUE(card.state.account_password.empty());
        } else {
            EXPECT_EQ(card.state.account_password, "typed");
        }
    }
}

TEST(AccountCard, SmallCases) {
    {
        Card card;
        // A signed-in account with an empty e-mail shows "Signed in" instead.
        card.m.account.signed_in = model::Account{""};
        card.settle();
        EXPECT_TRUE(card.has("Signed in"));
    }
    {
        Card card;
        // Without the header the title goes away, but the provider buttons stay.
        card.header = false;
        card.settle();
        EXPECT_FALSE(card.has("Connect to Vesmark"));
        EXPECT_TRUE(card.has("Google"));
    }
    {
        // The e-mail form while a sign-in runs: disabled, whatever is typed.
        Card card;
        card.m.account.pending = true;
        card.state.account_use_email = true;
        card.state.account_email = "a@b.c";
        card.state.account_password = "pw";
        card.settle();
        ASSERT_TRUE(card.has("Signing in\u2026"));
        EXPECT_FALSE(card.node("Signing in\u2026")->enabled);
        // Clicking the disabled button records no action.
        card.click("Signing in\u2026");
        EXPECT_TRUE(card.actions.empty());
    }
}

TEST(AccountCard, Clicks) {
    struct Case {
        const char* label;
        app::SignInProvider provider;
    };
    // Each provider button emits exactly one BrowserSignIn carrying its own provider.
    for (const auto& c :
         {Case{"Google", app::SignInProvider::Google}, Case{"GitHub", app::SignInProvider::GitHub},
          Case{"Apple", app::SignInProvider::Apple}}) {
        Card card;
        card.settle();
        card.click(c.label);
        ASSERT_EQ(card.actions.size(), 1u) << c.label;
        auto* a = std::get_if<app::Action::BrowserSignIn>(&card.actions[0].v);
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->provider, c.provider);
    }
    {
        Card card;
        card.settle();
        // Switching to and from the form only changes UI state; no action is emitted.
        card.click("Use email and password");
        EXPECT_TRUE(card.state.account_use_email);
        card.settle();
        card.click("Back");
        EXPECT_FALSE(card.state.account_use_email);
        EXPECT_TRUE(card.actions.empty());
    }
    {
        Card card;
        card.m.account.pending = true;
        card.settle();
        card.click("Cancel");
        EXPECT_EQ(card.count<app::Action::CancelSignIn>(), 1u);
    }
    {
        Card card;
        card.m.account.signed_in = model::Account{"ada@example.com"};
        card.settle();
        card.click("Sign Out");
        EXPECT_EQ(card.count<app::Action::SignOut>(), 1u);
    }
}

TEST(AccountCard, SignInWithThePassword) {
    Card card;
    card.state.account_use_email = true;
    card.settle();
    ASSERT_TRUE(card.has("Sign In"));
    // With empty fields, Sign In is disabled and a click does nothing.
    EXPECT_FALSE(card.node("Sign In")->enabled);
    card.click("Sign In");
    EXPECT_TRUE(card.actions.empty());

    // A password of spaces counts as typed; nothing is trimmed here.
    card.state.account_email = " ada@example.com ";
    card.state.account_password = "   ";
    card.settle();
    EXPECT_TRUE(card.node("Sign In")->enabled);
    card.click("Sign In");
    ASSERT_EQ(card.actions.size(), 1u);
    auto* a = std::get_if<app::Action::PasswordSignIn>(&card.actions[0].v);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->email, " ada@example.com ");
    EXPECT_EQ(a->password, "   ");
}

TEST(AccountCard, EnterSubmitsOnlyFromThePassword) {
    Card card;
    card.state.account_use_email = true;
    card.state.account_email = "ada@example.com";
    card.state.account_password = "pw";
    card.settle();
    // Enter in the Email field does not submit; in the Password field it submits once.
    card.press_enter_in("Email");
    EXPECT_TRUE(card.actions.empty());
    card.press_enter_in("Password");
    ASSERT_EQ(card.count<app::Action::PasswordSignIn>(), 1u);

    // Not while a sign-in runs.
    Card busy;
    busy.state.account_use_email = true;
    busy.state.account_email = "ada@example.com";
    busy.state.account_password = "pw";
    busy.m.account.pending = true;
    busy.settle();
    // While a sign-in is pending, Enter in the password field emits nothing.
    busy.press_enter_in("Password");
    EXPECT_TRUE(busy.actions.empty());
}

}  // namespace
