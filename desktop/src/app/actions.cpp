// The dispatcher of user actions. This build applies the actions whose
// handlers exist: the panel views, the Ask composer, the problem report, the
// welcome guide and quit. Every other action is dropped with a debug line
// until its handler lands; none pretends to have been done.
#include "app/app.h"
#include "app/report_helpers.h"
#include "model/debug_log.h"

namespace app {

void App::apply_action(Action action) {
    std::visit(
        [this](auto& a) {
            using T = std::decay_t<decltype(a)>;
            if constexpr (std::is_same_v<T, Action::SetView>) {
                set_view(a.view);
            } else if constexpr (std::is_same_v<T, Action::ToggleView>) {
                set_view(model.panel == a.view ? std::nullopt : std::optional<model::View>(a.view));
            } else if constexpr (std::is_same_v<T, Action::Compose>) {
                if (a.agent_id) {
                    open_agent_chat(*a.agent_id);
                } else {
                    if (model.panel != model::View::Assistant) set_view(model::View::Assistant);
                    ++model.compose_focus;
                }
            } else if constexpr (std::is_same_v<T, Action::OpenAgent>) {
                open_agent_chat(a.agent_id);
            } else if constexpr (std::is_same_v<T, Action::ReportProblem>) {
                if (!services_->shell_open(compose_problem_report(model.agents)).ok())
                    set_toast("Write to " + std::string(kSupportAddress) + " about the problem.");
            } else if constexpr (std::is_same_v<T, Action::ShowWelcome>) {
                note_welcome_shown(0);
            } else if constexpr (std::is_same_v<T, Action::FinishWelcome>) {
                finish_welcome();
            } else if constexpr (std::is_same_v<T, Action::StartPointAsk>) {
                set_view(std::nullopt);
                point_ask.start_at = clock_->now() + std::chrono::milliseconds(150);
            } else if constexpr (std::is_same_v<T, Action::OpenSettings>) {
                windows.settings_open = true;
            } else if constexpr (std::is_same_v<T, Action::Quit>) {
                quit_ = true;
            } else {
                model::debug_line("action " +
                                  std::string(kActionNames[Action::Variant(std::move(a)).index()]) +
                                  " isn't available in this build");
            }
        },
        action.v);
}

}  // namespace app
