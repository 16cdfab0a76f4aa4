// The view model's starting values that the App and the screens rely on, and
// the panel view words.
#include "model/view_model.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "app/workers/message.h"
#include "model/action.h"
#include "model/inputs.h"
#include "model/ui_state.h"

namespace {

// A default Model is checked field by field, so changing any starting value that the App or the
// screens rely on fails here under that field's name.
TEST(ViewModel, StartsWithTheEngineStartingAndNothingOpen) {
    const model::Model m;
    EXPECT_EQ(m.engine.state, model::EngineHealth::State::Starting);
    EXPECT_TRUE(m.engine.message.empty());
    EXPECT_FALSE(m.panel.has_value());
    EXPECT_TRUE(m.system.uninstall.idle());
    EXPECT_EQ(m.point_ask.phase, model::PointAskPhase::Closed);
    EXPECT_EQ(m.point_ask.screenshot.state, model::Capture::State::None);
    EXPECT_EQ(m.new_session.screenshot.state, model::Capture::State::None);
    EXPECT_FALSE(m.new_session.installed.has_value());  // not the same as an empty list
    EXPECT_EQ(m.own_key.status.state, model::KeyStatus::State::Loading);
    EXPECT_EQ(m.prefs, model::Prefs::default_prefs());
}

// Caps must start on Linux with each of the twelve listed flags false. Comparing against a record
// with only the platform set shows that no other field differs.
TEST(ViewModel, CapsStartOnLinuxWithEveryFlagOff) {
    const model::Caps caps = model::Model{}.caps;
    EXPECT_EQ(caps.platform, model::Platform::Linux);
    model::Caps all_off;
    all_off.platform = model::Platform::Linux;
    EXPECT_EQ(caps, all_off);
    // Each flag on its own makes a different record, so none is left out of the comparison.
    bool model::Caps::*const flags[] = {
        &model::Caps::edge_pill,        &model::Caps::backdrop_blur,   &model::Caps::dense_glass,
        &model::Caps::hover_halo,       &model::Caps::window_hit_test, &model::Caps::foreground_app,
        &model::Caps::document_context, &model::Caps::url_context,     &model::Caps::selected_text,
        &model::Caps::dictation,        &model::Caps::global_hotkeys,  &model::Caps::tray,
    };
    // Each entry is a pointer to a member, so caps.*flag reads that one bool and one.*flag sets it
    // on a copy. EXPECT_NE then proves that Caps equality compares that field.
    for (auto flag : flags) {
        EXPECT_FALSE(caps.*flag);
        model::Caps one = caps;
        one.*flag = true;
        EXPECT_NE(one, caps);
    }
}

// failed() must keep the message exactly as given, with no prefix added and nothing trimmed.
TEST(ViewModel, EngineFailureKeepsItsMessage) {
    const auto failed = model::EngineHealth::failed("couldn't restart Pyrvane's engine: gone");
    EXPECT_EQ(failed.state, model::EngineHealth::State::Failed);
    EXPECT_EQ(failed.message, "couldn't restart Pyrvane's engine: gone");
}

// One row for each Uninstall state listed here: idle() is true for Idle and false for Removing,
// Partial and AppFailed.
TEST(ViewModel, UninstallIsIdleOnlyInItsIdleState) {
    struct Row {
        model::Uninstall::State state;
        bool idle;
    };
    static const Row rows[] = {
        {model::Uninstall::State::Idle, true},
        {model::Uninstall::State::Removing, false},
        {model::Uninstall::State::Partial, false},
        {model::Uninstall::State::AppFailed, false},
    };
    for (const Row& row : rows) {
        model::Uninstall u;
        u.state = row.state;
        // The state is streamed as its integer so a failing row can be told apart.
        EXPECT_EQ(u.idle(), row.idle) << static_cast<int>(row.state);
    }
}

// A fresh UiState uses the OpenAi provider, the default form's cadence with the default routine
// preferences and the form closed, and no saved settings scroll position.
TEST(UiState, StartsWithTheOpenAiProviderAndANewRoutineForm) {
    const model::UiState ui;
    EXPECT_EQ(ui.own_key_provider, model::Provider::OpenAi);
    EXPECT_EQ(ui.routine_form.cadence, model::Form::default_form().cadence);
    EXPECT_EQ(ui.routine_form.preferences, model::kDefaultRoutinePreferences);
    EXPECT_FALSE(ui.routine_form.open);
    EXPECT_FALSE(ui.settings_scroll.has_value());
}

// Each index below kViewWords.size() is cast to a View, so the enum must run from zero in the same
// order as kViewWords. Every word must map back to the view it came from.
TEST(View, WordsRoundTripAndOthersNameNone) {
    for (std::size_t i = 0; i < model::kViewWords.size(); ++i) {
        const auto view = static_cast<model::View>(i);
        const auto back = model::view_from_word(model::view_word(view));
        ASSERT_TRUE(back.has_value()) << model::view_word(view);
        EXPECT_EQ(*back, view);
    }
    EXPECT_EQ(model::view_word(model::View::NewSession), "newSession");
    EXPECT_EQ(model::view_word(model::View::ShowMe), "showMe");
    // view_from_word matches words exactly: other letter case, snake_case spellings, a trailing
    // blank, the empty string and words not in the list all give nullopt.
    for (const char* word : {"new_session", "Inbox", "inbox ", "", "show_me", "settings"}) {
        EXPECT_FALSE(model::view_from_word(word).has_value()) << '"' << word << '"';
    }
}

// kind_name gives the alternative's type name for both app::Action and app::WorkerMessage values.
// The field values passed in only need to build the object.
TEST(Action, KindNameFollowsTheVariant) {
    EXPECT_EQ(app::kind_name(app::Action::TaskControl{"stop", "l1"}), "TaskControl");
    EXPECT_EQ(app::kind_name(app::Action::OpenAgent{"a1"}), "OpenAgent");
    EXPECT_EQ(app::kind_name(app::Action::Quit{}), "Quit");
    EXPECT_EQ(app::kind_name(app::WorkerMessage::Notice{"hi"}), "Notice");
    EXPECT_EQ(app::kind_name(app::WorkerMessage::PointAskToAgent{pv::Error("no"), "a1", 3}),
              "PointAskToAgent");
}

}  // namespace
