#include "ui/panel/panel_screens.h"

#include "ui/sessions/new_session_form.h"

namespace ui {

const PanelScreens& landed_panel_screens() {
    static const PanelScreens screens = [] {
        PanelScreens s;
        s.new_session_form = [](ScreenContext& ctx, float height) {
            sessions::new_session_form(ctx, height);
        };
        s.form_header = [](ScreenContext& ctx, std::string_view title) { sessions::form_header(ctx, title); };
        // Filled as the screens land: the feed, chat and preview; the form;
        // the link cards; the Ask, account, routines and Show me pieces; the
        // dictation offer.
        return s;
    }();
    return screens;
}

}  // namespace ui
