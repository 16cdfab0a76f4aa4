/*
 * Defines the saved-view-model table for NewSessionModel. Only installed, task_app and
 * launch_error are optional. A missing installed key therefore stays unset, meaning not reported
 * yet, rather than becoming an empty list. Every other key falls back to its member default.
 */
#include "model/new_session_model.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<NewSessionModel>& NewSessionModel::json_table() {
    static const Table<NewSessionModel> t{
        "struct NewSessionModel",
        {
            field<&NewSessionModel::installed>("installed", Need::optional),
            field<&NewSessionModel::signed_in>("signed_in", Need::defaulted),
            field<&NewSessionModel::never_set_up>("never_set_up", Need::defaulted),
            field<&NewSessionModel::in_pyrvane_available>("in_pyrvane_available", Need::defaulted),
            field<&NewSessionModel::models>("models", Need::defaulted),
            field<&NewSessionModel::folders>("folders", Need::defaulted),
            field<&NewSessionModel::task_app>("task_app", Need::optional),
            field<&NewSessionModel::screenshot>("screenshot", Need::defaulted),
            field<&NewSessionModel::launching>("launching", Need::defaulted),
            field<&NewSessionModel::launch_error>("launch_error", Need::optional),
        }};
    return t;
}

}  // namespace model
