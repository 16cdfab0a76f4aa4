/*
 * Supplies the field table through which Caps is read from JSON. It has one entry per member under
 * the member's own name, all defaulted, so a missing key leaves the default: false for a flag,
 * linux for the platform.
 */
#include "model/caps.h"

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<Caps>& Caps::json_table() {
    // Built once on the first call. Platform is read as a word through the WordTable
    // specialisation in the header, so only "linux" and "windows" name it.
    static const Table<Caps> t{"struct Caps",
                               {
                                   field<&Caps::platform>("platform", Need::defaulted),
                                   field<&Caps::edge_pill>("edge_pill", Need::defaulted),
                                   field<&Caps::backdrop_blur>("backdrop_blur", Need::defaulted),
                                   field<&Caps::dense_glass>("dense_glass", Need::defaulted),
                                   field<&Caps::hover_halo>("hover_halo", Need::defaulted),
                                   field<&Caps::window_hit_test>("window_hit_test", Need::defaulted),
                                   field<&Caps::foreground_app>("foreground_app", Need::defaulted),
                                   field<&Caps::document_context>("document_context", Need::defaulted),
                                   field<&Caps::url_context>("url_context", Need::defaulted),
                                   field<&Caps::selected_text>("selected_text", Need::defaulted),
                                   field<&Caps::dictation>("dictation", Need::defaulted),
                                   field<&Caps::global_hotkeys>("global_hotkeys", Need::defaulted),
                                   field<&Caps::tray>("tray", Need::defaulted),
                               }};
    return t;
}

}  // namespace model
