// The inbox's turn bookkeeping: what a snapshot, a dismissal and leaving the
// Inbox view do to the turns, and the inbox built from them.
#include "app/app.h"

namespace app {

void App::reconcile_turns(const std::vector<model::Agent>& agents, double now_ms) {
    turns.reconcile(agents, model.prefs, now_ms);
}

model::Inbox App::build_inbox() {
    return model::Inbox::build(turns, model.agents, model.prefs, model::waiting_card_agents(model.launches));
}

bool App::refresh_inbox_turns() { return turns.refresh_inbox(model.agents, model.prefs); }

// The dispatcher's handler of Action::DismissTurns calls this.
void App::dismiss_turns(const std::vector<std::string>& keys) {
    turns.add_keys(keys, model.agents);
    model.inbox = build_inbox();
    save_state();
}

}  // namespace app
