// The transient state of the desktop's screens: which Settings tab and
// Welcome page show, what the small forms hold, which cards and bubbles are
// opened up. The App holds one beside its Model; the screens change it as the
// user clicks and types, and nothing of it outlives the run. A saved view
// model can set the keyed fields below; the fields marked "not saved" (the
// typed password, previews, marks) no saved model reaches.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "model/read_rules.h"
#include "model/routine_form.h"
#include "model/saved_readers.h"

namespace model {

// What the Ask view saw of its conversation in the last frame: the last
// turn's id and a hash over its answer and the watched chat's length.
struct AskSignature {
    std::uint64_t turn_id = 0;
    std::uint64_t hash = 0;

    bool operator==(const AskSignature&) const = default;
};

// A picture file a screen shows, loaded once per path (not saved): the path
// last asked for, the texture made of it, or why it did not load. The
// texture is the toolkit's id held as a number, so that this layer needs no
// toolkit header.
struct PicturePreview {
    struct Loaded {
        std::uintptr_t texture = 0;  // the toolkit's texture id
        int width = 0;               // pixels
        int height = 0;              // pixels
    };
    std::optional<std::string> path;
    std::optional<Loaded> picture;
    std::optional<std::string> error;
};

// A texture the screens made of a picture the desktop holds, and which
// version of that picture it shows.
struct PictureTexture {
    std::uint64_t version = 0;
    std::uintptr_t texture = 0;  // the toolkit's texture id
    int width = 0;               // pixels
    int height = 0;              // pixels
};

struct UiState {
    Form routine_form = Form::default_form();     // the routine editor's contents
    TextSet expanded_cards;                       // cards whose long text shows whole
    TextSet request_details;                      // question cards whose full request shows
    TextSet expanded_bubbles;                     // chat bubbles whose long text shows whole
    std::uint64_t welcome_step = 0;               // the Welcome page, 0 to 3 (larger shows 3)
    std::uint64_t settings_tab = 0;               // 0 General, 1 Agents, 2 Vesmark, 3 About (larger: About)
    bool settings_uninstall = false;              // Settings shows its uninstall confirmation
    std::optional<float> settings_scroll;         // a scroll offset in points, applied once on the next frame
    bool searching_models = false;                // the New Session model picker shows its search field
    std::string model_query;                      // the text typed into that search field
    std::optional<std::string> session_error;     // the New Session form's error line
    std::optional<std::string> model_query_kind;  // not saved: the kind the model search was opened for
    bool assistant_show_all = false;              // Ask lists all saved conversations, not three
    bool account_use_email = false;               // the account card shows the e-mail sign-in form
    std::string account_email;                    // the address typed into that form
    std::string account_password;  // not saved: the password typed into that form (wiped once signed in)
    Provider own_key_provider = Provider::OpenAi;  // the provider chosen in the own-key editor
    std::string own_key_model;                     // the model typed there; empty: the default
    bool own_key_editing = false;                  // the own-key editor is open
    std::string
        own_key_text;  // not saved: the key typed into the own-key editor (wiped once saved or cancelled)
    std::optional<AskSignature> ask_signature;  // not saved: the Ask view's last frame
    // Not saved: a choice card's picks before they are sent, by prompt id,
    // then question index.
    std::map<std::string, std::map<std::size_t, std::set<std::uint64_t>>> pending_picks;
    std::map<std::string, std::string> card_drafts;  // not saved: card id -> the text typed into its field
    // Not saved: the agent and the compose-focus counter for which the
    // composer last took the keyboard focus.
    std::optional<std::pair<std::string, std::uint64_t>> composer_focus;
    // Not saved: the `paired` flag the Vesmark Desktop card last saw (none
    // before its first frame), and the screen clock in milliseconds when it
    // saw the flag change (or first saw it).
    std::optional<bool> link_paired_seen;
    double link_paired_changed_at = 0;
    PicturePreview screenshot_preview;              // not saved: the New Session screenshot
    std::optional<PictureTexture> show_me_capture;  // not saved: the Show me guide's picture

    // Saved view models: the 17 keys above under their member names, in
    // their order; a missing key keeps the default above, the routine form's
    // from a default form made for that read. The page and tab are sizes
    // (errors name "usize").
    static const pv::json::Table<UiState>& json_table();
};

}  // namespace model
