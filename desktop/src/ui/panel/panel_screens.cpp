/*
 * Fills each slot of the panel's screen table with the desktop program's drawing function and
 * returns the same table on every call. Drawers that already take the slot's arguments are bound
 * directly. The others are wrapped in lambdas that reshape or drop arguments; for example, the
 * intro header ignores the context.
 */
#include "ui/panel/panel_screens.h"

#include "ui/assistant/input_box.h"
#include "ui/assistant/thread_view.h"
#include "ui/cards/account/account_card.h"
#include "ui/cards/vesmark_link.h"
#include "ui/chat/chat_view.h"
#include "ui/chat/composer.h"
#include "ui/chat/launch_preview.h"
#include "ui/dictation/dictation_offer.h"
#include "ui/inbox/agent_feed.h"
#include "ui/inbox/vesmark_intro_header.h"
#include "ui/routines/routines_screen.h"
#include "ui/sessions/new_session_form.h"
#include "ui/show_me/guide_panel.h"

namespace ui {

const PanelScreens& desktop_panel_screens() {
    // A function-local static set up by an immediately invoked lambda, so the table is built on
    // the first call only and later calls return a reference to it.
    static const PanelScreens screens = [] {
        PanelScreens s;
        s.new_session_form = [](ScreenContext& ctx, float height) {
            sessions::new_session_form(ctx, height);
        };
        s.form_header = [](ScreenContext& ctx, std::string_view title) { sessions::form_header(ctx, title); };
        s.agent_feed = inbox::agent_feed;
        s.chat = chat::chat_view;
        s.dictation_composer = chat::dictation_composer;
        s.launch_preview = [](ScreenContext& ctx) {
            // Draws nothing while the model holds no launch preview, so callers can invoke the
            // slot without checking.
            if (ctx.model.launch_preview) launch_preview::screen(ctx, *ctx.model.launch_preview);
        };
        s.dictation_offer = dictation_offer_frame;
        s.vesmark_intro_header = [](ScreenContext&) { inbox::vesmark_intro_header(); };
        s.vesmark_desktop_card = vesmark_desktop_card;
        s.account_card = account::show_card;
        s.routines = routines::show_routines_screen;
        s.ask_thread = assistant::thread_view;
        s.ask_empty_state = assistant::empty_state;
        s.ask_input_box = assistant::input_box;
        s.show_me_guide = show::guide_panel;
        return s;
    }();
    return screens;
}

}  // namespace ui
