/*
 * Draws the two-line header of the maker's section: a 15-point semibold white title over a dimmer
 * 11.5-point line, 2 points apart.
 */
#include "ui/inbox/vesmark_intro_header.h"

#include "ui/components/frame.h"
#include "ui/components/text.h"

namespace ui::inbox {

void vesmark_intro_header() {
    components::ItemSpacing spacing(2);
    components::label_str("Vesmark", 15, theme::Face::Semibold, theme::white(255));
    components::label_str(
        "Optional. Sign in for Ask and Point & Ask answers; connect Vesmark Desktop to see its agents here.",
        11.5f, theme::Face::Regular, theme::white(140));
}

}  // namespace ui::inbox
