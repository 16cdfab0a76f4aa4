#include "model/inputs.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<NewSessionForm>& NewSessionForm::json_table() {
    static const Table<NewSessionForm> t{
        "struct NewSessionForm",
        {
            field<&NewSessionForm::prompt>("prompt", Need::defaulted),
            field<&NewSessionForm::kind>("kind", Need::optional),
            field<&NewSessionForm::model>("model", Need::optional),
            field<&NewSessionForm::folder>("folder", Need::optional),
            field<&NewSessionForm::task>("task", Need::defaulted),
            field<&NewSessionForm::screenshot>("screenshot", Need::defaulted),
            field<&NewSessionForm::open_in_terminal>("open_in_terminal", Need::defaulted),
        }};
    return t;
}

const Table<Draft>& Draft::json_table() {
    static const Table<Draft> t{"struct Draft",
                                {
                                    field<&Draft::text>("text"),
                                    field<&Draft::revision>("revision"),
                                },
                                true};
    return t;
}

const Table<Drafts>& Drafts::json_table() {
    static const Table<Drafts> t{"struct Drafts",
                                 {
                                     field<&Drafts::recipient>("recipient", Need::optional),
                                     field<&Drafts::drafts>("drafts", Need::defaulted),
                                     field<&Drafts::next_revision>("next_revision", Need::defaulted),
                                 }};
    return t;
}

const Table<Inputs>& Inputs::json_table() {
    static const Table<Inputs> t{"struct Inputs",
                                 {
                                     field<&Inputs::drafts>("drafts", Need::defaulted),
                                     field<&Inputs::assistant>("assistant", Need::defaulted),
                                     field<&Inputs::point_ask>("point_ask", Need::defaulted),
                                     field<&Inputs::new_session>("new_session", Need::defaulted),
                                 }};
    return t;
}

}  // namespace model
