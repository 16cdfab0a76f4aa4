/*
 * Lists the JSON keys that are read into AssistantModel, pairing each field with its key and
 * whether it may be missing. pending_task, watched and attach_problem are optional and stay unset
 * when absent; the other fields are marked defaulted.
 */
#include "model/ask/assistant.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<AssistantModel>& AssistantModel::json_table() {
    // The table is built on the first call, and every later call returns the same one.
    static const Table<AssistantModel> t{
        "struct AssistantModel",
        {
            field<&AssistantModel::turns>("turns", Need::defaulted),
            field<&AssistantModel::asking>("asking", Need::defaulted),
            field<&AssistantModel::pending_task>("pending_task", Need::optional),
            field<&AssistantModel::conversations>("conversations", Need::defaulted),
            field<&AssistantModel::ask_pyrvane_instead>("ask_pyrvane_instead", Need::defaulted),
            field<&AssistantModel::watched>("watched", Need::optional),
            field<&AssistantModel::attachments>("attachments", Need::defaulted),
            field<&AssistantModel::attach_problem>("attach_problem", Need::optional),
        }};
    return t;
}

}  // namespace model
