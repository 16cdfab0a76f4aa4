/*
 * Defines how a saved view model is read into Model: one table of 32 JSON keys, each tied to the
 * member of the same name. A missing key, whether defaulted or optional, keeps the member's
 * initial value, so the optional members stay empty and prefs keeps Prefs::default_prefs(). The
 * three bookkeeping members, answer_delivery, card_sending and card_errors, have no entry, so no
 * read ever fills them. guide and routines hold raw JSON values that this table does not interpret
 * further.
 */
#include "model/view_model.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<Model>& Model::json_table() {
    // Built on the first call and reused by every read. The entries are listed in member order,
    // and the header ties that order to the array form of a saved model. Adding, removing or
    // moving an entry therefore shifts which array element fills which member, and the header's
    // count of 32 keys must be kept in step.
    static const Table<Model> t{"struct Model",
                                {
                                    field<&Model::control_held>("control_held", Need::defaulted),
                                    field<&Model::control_sending>("control_sending", Need::defaulted),
                                    field<&Model::control_message>("control_message", Need::optional),
                                    field<&Model::guide>("guide", Need::optional),
                                    field<&Model::routines>("routines", Need::defaulted),
                                    field<&Model::routine_error>("routine_error", Need::optional),
                                    field<&Model::routine_pending>("routine_pending", Need::optional),
                                    field<&Model::panel>("panel", Need::optional),
                                    field<&Model::agents>("agents", Need::defaulted),
                                    field<&Model::inbox>("inbox", Need::defaulted),
                                    field<&Model::chat>("chat", Need::optional),
                                    field<&Model::launch_preview>("launch_preview", Need::optional),
                                    field<&Model::sending>("sending", Need::defaulted),
                                    field<&Model::answered>("answered", Need::defaulted),
                                    field<&Model::assistant>("assistant", Need::defaulted),
                                    field<&Model::new_session>("new_session", Need::defaulted),
                                    field<&Model::point_ask>("point_ask", Need::defaulted),
                                    field<&Model::account>("account", Need::defaulted),
                                    field<&Model::own_key>("own_key", Need::defaulted),
                                    field<&Model::vesmark>("vesmark", Need::optional),
                                    field<&Model::harness>("harness", Need::optional),
                                    field<&Model::computer>("computer", Need::optional),
                                    field<&Model::engine>("engine", Need::defaulted),
                                    field<&Model::launches>("launches", Need::defaulted),
                                    field<&Model::toast>("toast", Need::optional),
                                    field<&Model::dictation_offer>("dictation_offer", Need::optional),
                                    field<&Model::compose_focus>("compose_focus", Need::defaulted),
                                    field<&Model::dictating>("dictating", Need::defaulted),
                                    field<&Model::pill_expanded>("pill_expanded", Need::defaulted),
                                    field<&Model::system>("system", Need::defaulted),
                                    field<&Model::prefs>("prefs", Need::defaulted),
                                    field<&Model::caps>("caps", Need::defaulted),
                                }};
    // The table is static, so the returned reference stays valid for the rest of the run.
    return t;
}

}  // namespace model
