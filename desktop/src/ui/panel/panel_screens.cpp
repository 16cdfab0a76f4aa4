#include "ui/panel/panel_screens.h"

#include "ui/dictation/dictation_offer.h"

namespace ui {

const PanelScreens& landed_panel_screens() {
    static const PanelScreens screens = [] {
        PanelScreens s;
        // Filled as the screens land: the feed, chat and preview; the form;
        // the link cards; the Ask, account, routines and Show me pieces; the
        // dictation offer.
        s.dictation_offer = dictation_offer_frame;
        return s;
    }();
    return screens;
}

}  // namespace ui
