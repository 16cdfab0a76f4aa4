// The dictation offer: nothing without an offer, the framed title, text and
// buttons, the buttons' actions, the row wrapping when narrow; and the
// dictation target's text form.
#include "ui/dictation/dictation_offer.h"

#include <gtest/gtest.h>

#include "model/dictation_target.h"
#include "support.h"
#include "ui/input/frame_input.h"

namespace {

// Fixture that draws the dictation offer alone in a headless window of the given width and 400
// high. Each frame reads the offer from m and appends any emitted action to actions, which is
// never cleared.
struct Offer {
    ui_test::Headless gui;
    model::Model m;
    model::Inputs inputs;
    model::UiState state;
    std::vector<app::Action> actions;
    assets::Assets images;
    input::FrameInput keys;
    ImVec2 after{};  // the cursor after the offer

    // The constructor makes this Offer's keys the current input and the destructor clears it.
    // While two Offers exist, as in AReplysOfferNamesItsAgent, the later one's keys are current,
    // so the earlier one is not framed after that.
    explicit Offer(float width) : gui({width, 400}) { input::set_current(&keys); }
    ~Offer() { input::set_current(nullptr); }

    void frame(const ui_test::Input& in = {}) {
        // Per-frame key state is reset before the GUI frame in which the offer reads it.
        keys.begin_frame();
        gui.frame(
            [&] {
                // The context is rebuilt every frame from the fixture's fields, so a change to m
                // shows on the next frame.
                ui::ScreenContext ctx{m, inputs, state, actions, images, {}};
                ImVec2 before = ImGui::GetCursorScreenPos();
                ui::dictation_offer_frame(ctx);
                // The difference from the cursor before the call, so after.y of 0 means the offer
                // moved the cursor not at all.
                after = ImVec2(ImGui::GetCursorScreenPos().x - before.x,
                               ImGui::GetCursorScreenPos().y - before.y);
            },
            in);
    }
    void settle() {
        // Four idle frames with no input before anything is checked; the tests expect the offer's
        // nodes to be in place by then.
        for (int i = 0; i < 4; ++i) frame();
    }
    // Exact label match, returning the first such node or null.
    const a11y::Node* node(std::string_view label) {
        for (const auto& n : gui.accessibility().nodes())
            if (n.label == label) return &n;
        return nullptr;
    }
    void click(std::string_view label) {
        // ASSERT_NE in this void helper ends only click, not the calling test, so a missing label
        // is reported and the test goes on.
        const a11y::Node* n = node(label);
        ASSERT_NE(n, nullptr) << label;
        const ImVec2 at = n->rect.GetCenter();
        // Hover, press, release at the node's centre from the last drawn frame; the press and the
        // release are separate frames.
        frame({at, false});
        frame({at, true});
        frame({at, false});
    }
};

TEST(DictationOfferFrame, NothingWithoutAnOffer) {
    Offer o(380);
    o.settle();
    // With no offer in the model, the layout takes no height, no title node exists and nothing is
    // emitted.
    EXPECT_EQ(o.after.y, 0);
    EXPECT_EQ(o.node("Turn on dictation?"), nullptr);
    EXPECT_TRUE(o.actions.empty());
}

TEST(DictationOfferFrame, ButtonsAnswerTheOffer) {
    for (auto [label, accept] : {std::pair{"Download", true}, std::pair{"Not now", false}}) {
        // A fresh Offer for each label, so each click's action is counted from zero.
        Offer o(380);
        o.m.dictation_offer = model::DictationOffer{"Dictation needs a speech model (148 MB).", false, {}};
        o.settle();
        ASSERT_NE(o.node("Turn on dictation?"), nullptr);
        o.click(label);
        // Settling emitted nothing, so the one action is the click's.
        ASSERT_EQ(o.actions.size(), 1u) << label;
        // get_if gives null when the action holds another alternative.
        auto* a = std::get_if<app::Action::AnswerDictationOffer>(&o.actions[0].v);
        ASSERT_NE(a, nullptr) << label;
        EXPECT_EQ(a->accept, accept) << label;
    }
}

// A reply's offer says whose reply it is for, under the title.
TEST(DictationOfferFrame, AReplysOfferNamesItsAgent) {
    Offer o(380);
    o.m.dictation_offer =
        model::DictationOffer{"Dictation needs a speech model (148 MB).", false, "@claude-4"};
    o.settle();
    const a11y::Node* title = o.node("Turn on dictation?");
    const a11y::Node* recipient = o.node("For your reply to @claude-4");
    ASSERT_TRUE(title && recipient);
    // Recipient top above title bottom by less than 1 fails, so the line sits below the title with
    // a pixel of tolerance.
    EXPECT_GT(recipient->rect.Min.y, title->rect.Max.y - 1);
    Offer plain(380);
    plain.m.dictation_offer = model::DictationOffer{"Dictation needs a speech model (148 MB).", false, {}};
    plain.settle();
    // An empty third field gives no recipient line.
    EXPECT_EQ(plain.node("For your reply to @claude-4"), nullptr);
}

TEST(DictationOfferFrame, ButtonsWrapWhenNarrowAndTextWraps) {
    struct Case {
        float width;
        bool same_row;
    };
    // At 380 both buttons fit on one row; at 150 the second must move below the first.
    for (auto c : {Case{380, true}, Case{150, false}}) {
        Offer o(c.width);
        o.m.dictation_offer =
            model::DictationOffer{std::string(40, 'w') + " " + std::string(40, 'w'), false, {}};
        o.settle();
        const a11y::Node* download = o.node("Download");
        const a11y::Node* later = o.node("Not now");
        ASSERT_TRUE(download && later) << c.width;
        if (c.same_row) {
            EXPECT_GT(later->rect.Min.x, download->rect.Max.x) << c.width;
            EXPECT_LT(later->rect.Min.y, download->rect.Max.y) << c.width;
            // Same row: Not now starts right of Download, overlaps it vertically and shares its
            // centre line within 1.
            EXPECT_NEAR(later->rect.GetCenter().y, download->rect.GetCenter().y, 1.0f);
        } else {
            // Wrapped: Not now's top is at or below Download's bottom.
            EXPECT_GE(later->rect.Min.y, download->rect.Max.y) << c.width;
        }
        // Both layouts keep Not now's right edge inside the window.
        EXPECT_LE(later->rect.Max.x, c.width) << c.width;
    }
}

TEST(DictationTargetText, RoundTripAndRejects) {
    using dictation::DictationTarget;
    using K = DictationTarget::Kind;
    for (const DictationTarget& t : {DictationTarget{K::Assistant, {}}, DictationTarget{K::PointAsk, {}},
                                     DictationTarget{K::Reply, "a:b"}, DictationTarget{K::Reply, ""}}) {
        // Each kind survives to_text then parse, including a reply id that holds a colon and an
        // empty one.
        EXPECT_EQ(DictationTarget::parse(t.to_text()), t) << t.to_text();
    }
    // The id follows "reply:" verbatim, so with the round trip of "a:b" the parser keeps
    // everything after the first colon.
    EXPECT_EQ((DictationTarget{K::Reply, "a:b"}.to_text()), "reply:a:b");
    // "reply:" with nothing after it is a reply with an empty id, while bare "reply" is rejected
    // below.
    EXPECT_EQ(DictationTarget::parse("reply:"), (DictationTarget{K::Reply, ""}));
    // Parsing is exact: wrong case, a leading or trailing space, a missing colon and the empty
    // string all give nullopt.
    for (const char* bad : {"Assistant", " point", "reply", "", "point ", "REPLY:x"}) {
        EXPECT_EQ(DictationTarget::parse(bad), std::nullopt) << bad;
    }
}

}  // namespace
