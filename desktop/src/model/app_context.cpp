/*
 * Lists the JSON keys that are read into AppContext and turns a context into the plain sentences
 * describe() hands to an agent with a task. The name, id and terminal flag are defaulted; the
 * other fields stay absent when their keys are missing.
 */
#include "model/app_context.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<AppContext>& AppContext::json_table() {
    static const Table<AppContext> t{"struct AppContext",
                                     {
                                         field<&AppContext::name>("name", Need::defaulted),
                                         field<&AppContext::id>("id", Need::defaulted),
                                         field<&AppContext::is_terminal>("is_terminal", Need::defaulted),
                                         field<&AppContext::window>("window", Need::optional),
                                         field<&AppContext::document>("document", Need::optional),
                                         field<&AppContext::url>("url", Need::optional),
                                         field<&AppContext::selected_text>("selected_text", Need::optional),
                                         field<&AppContext::pid>("pid", Need::optional),
                                         field<&AppContext::icon>("icon", Need::optional),
                                     }};
    return t;
}

std::string AppContext::describe(bool windows) const {
    // The name goes in as it is, even when it is empty.
    std::string out =
        "I'm working in " + name + " on " + (windows ? "this Windows PC" : "this Linux computer") + ".";
    // An empty title counts as no title, but a present document is used even when empty, giving
    // "The open document is ."
    if (window && !window->empty()) out += " Its front window is \"" + *window + "\".";
    if (document) out += " The open document is " + *document + ".";
    return out;
}

}  // namespace model
