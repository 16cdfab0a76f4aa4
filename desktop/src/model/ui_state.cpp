/*
 * Gives UiState its reader for saved view models: one table that ties 17 JSON keys to the members
 * of the same name. Most keys are defaulted or optional, so a missing key leaves the member's
 * initial value. welcome_step and settings_tab go through size_field, so they are read as sizes.
 * Members without an entry, such as the typed password, drafts, picks and textures, are never
 * filled by a read.
 */
#include "model/ui_state.h"

#include "model/account_state.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<UiState>& UiState::json_table() {
    // The table is built on the first call and shared by every later read. Its entries follow the
    // member order, which is the key order the header promises.
    static const Table<UiState> t{
        "struct UiState",
        {
            field<&UiState::routine_form>("routine_form", Need::defaulted),
            field<&UiState::expanded_cards>("expanded_cards", Need::defaulted),
            field<&UiState::request_details>("request_details", Need::defaulted),
            field<&UiState::expanded_bubbles>("expanded_bubbles", Need::defaulted),
            size_field<&UiState::welcome_step>("welcome_step"),
            size_field<&UiState::settings_tab>("settings_tab"),
            field<&UiState::settings_uninstall>("settings_uninstall", Need::defaulted),
            field<&UiState::settings_scroll>("settings_scroll", Need::optional),
            field<&UiState::searching_models>("searching_models", Need::defaulted),
            field<&UiState::model_query>("model_query", Need::defaulted),
            field<&UiState::session_error>("session_error", Need::optional),
            field<&UiState::assistant_show_all>("assistant_show_all", Need::defaulted),
            field<&UiState::account_use_email>("account_use_email", Need::defaulted),
            field<&UiState::account_email>("account_email", Need::defaulted),
            field<&UiState::own_key_provider>("own_key_provider", Need::defaulted),
            field<&UiState::own_key_model>("own_key_model", Need::defaulted),
            field<&UiState::own_key_editing>("own_key_editing", Need::defaulted),
        }};
    return t;
}

}  // namespace model
