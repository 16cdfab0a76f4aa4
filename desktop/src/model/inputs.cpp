/*
 * Gives the saved-view-model tables for the New Session form, the reply drafts and the Inputs
 * bundle, plus the two Drafts operations. Drafts keeps one Draft per recipient key. text reads the
 * current recipient's entry. set stamps each stored change from a shared counter. Empty texts are
 * never stored, so a missing entry stands for an empty draft.
 */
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
    // Unlike the other tables here, text and revision carry no Need, so a Draft lacking either one
    // does not read.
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

std::string_view Drafts::text() const {
    // Without a recipient this looks up the empty key; the empty view is returned when there is no
    // entry.
    auto draft = drafts.find(recipient.value_or(""));
    return draft == drafts.end() ? std::string_view() : std::string_view(draft->second.text);
}

void Drafts::set(const std::string& key, std::string text) {
    auto draft = drafts.find(key);
    // An unchanged text returns before the counter moves, so re-sending the same text leaves the
    // revision alone.
    if (draft != drafts.end() && draft->second.text == text) return;
    // An empty text only erases; a key that has no draft stays absent.
    if (text.empty()) {
        if (draft != drafts.end()) drafts.erase(draft);
        return;
    }
    // The draft gets the counter plus one, and the counter then takes that value. Starting from 0,
    // the first change stores revision 1 and leaves next_revision at 1; the second stores 2.
    drafts[key] = Draft{std::move(text), next_revision + 1};
    ++next_revision;
}

}  // namespace model
