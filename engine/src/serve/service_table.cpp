/*
 * Fills the EngineServices table that the request dispatcher and request threads call, each entry
 * a lambda that forwards to one engine function and adapts its result: JSON-shaped results become
 * runtime::EngineEvent values, and failures reach the caller as the entry's Result or Status
 * through PV_TRY or a moved-out error. The table keeps no state of its own except the cards store,
 * which is moved into the card-answer entry and checked there on each call. The helpers in the
 * anonymous namespace hold the entries whose work is more than one call.
 */
#include "serve/service_table.h"

#include <algorithm>

#include "bus/bus_program.h"
#include "cards/card_store.h"
#include "computer/computer_prepare.h"
#include "harness/ensure.h"
#include "harness/status.h"
#include "harness/token_file.h"
#include "launch/focus.h"
#include "launch/installed.h"
#include "launch/launch_task.h"
#include "models/model_list.h"
#include "toolkit/toolkit.h"

namespace serve {

namespace {

// Maps a Launch request onto a LaunchTask with the given toolkit and deadline, runs it, and
// returns only the session, launch id and warning of the outcome; a launch failure returns as the
// error through PV_TRY.
pv::Result<LaunchStarted> start_launch(const model::requests::Launch& r,
                                       const std::optional<std::string>& toolkit,
                                       runtime::Clock::time_point deadline) {
    launch::LaunchTask task{.kind = r.kind,
                            .folder = r.cwd,
                            .prompt = r.prompt,
                            .model = r.model,
                            .background = r.background,
                            .deadline = deadline,
                            .options = {}};
    // The screenshot option is set only when the request carries one, so an absent value leaves
    // the options' default in place.
    if (r.screenshot) task.options.screenshot = *r.screenshot;
    task.options.context = r.context;
    task.options.toolkit = toolkit;
    // The images are assigned from the request's range, so the task holds its own elements rather
    // than referring to the request's.
    task.options.images.assign(r.images.begin(), r.images.end());
    task.options.bus = r.bus;
    task.options.computer = r.computer;
    task.options.ask_first = r.ask_first;
    const launch::LaunchOutcome out = PV_TRY(launch::launch_task(task));
    return LaunchStarted{out.session, out.launch_id, out.warning};
}

// Each catalogue entry becomes one event by writing its value as compact JSON and parsing it back;
// a fetch failure returns as the error, and an empty catalogue gives an empty list.
pv::Result<std::vector<runtime::EngineEvent>> model_choices(model::AgentKind kind) {
    auto list = PV_TRY(models::fetch_catalogue(kind));
    std::vector<runtime::EngineEvent> out;
    for (const models::ModelOption& m : list)
        out.push_back(runtime::EngineEvent::parse(pv::json::compact(m.to_value())));
    return out;
}

runtime::EngineEvent harness_status_object() {
    // Found on the computer: the program search (which also starts the
    // Codex prewarm once), not an override or this engine's own install.
    const auto kinds = launch::installed_kinds_report().kinds;
    // Only the Vesmark kind among the reported kinds makes the status say found; any other
    // installed kind does not count.
    const bool found = std::find(kinds.begin(), kinds.end(), model::AgentKind::Vesmark) != kinds.end();
    return runtime::EngineEvent(harness::status(found).to_value());
}

}  // namespace

// The cards pointer is moved into the answer_card capture, so the table shares ownership of the
// store for as long as that entry lives.
EngineServices engine_services(std::shared_ptr<cards::CardStore> cards) {
    return EngineServices{
        .launch_task = [](const model::requests::Launch& r, const std::optional<std::string>& toolkit,
                          runtime::Clock::time_point deadline) { return start_launch(r, toolkit, deadline); },
        .read_toolkit = [] { return toolkit::read(); },
        .refresh_toolkit = []() -> pv::Result<std::string> {
            // A refresh failure returns as the error; on success only the path's text is handed
            // back.
            auto path = PV_TRY(toolkit::refresh());
            return path.string();
        },
        .fetch_models = [](model::AgentKind kind) { return model_choices(kind); },
        .harness_status = [] { return harness_status_object(); },
        .ensure_harness = []() -> pv::Status {
            // The installed value itself is dropped; only its error, moved out, becomes the
            // Status.
            auto installed = harness::ensure_installed();
            if (!installed) return std::move(installed).error();
            return {};
        },
        .installed_report =
            [] { return runtime::EngineEvent::parse(launch::installed_report().serialize()); },
        .prepare_bus = []() -> pv::Status {
            // The bus program's path is looked up only for its failure; the path is discarded and
            // success is pv::ok.
            PV_TRY(bus::program_path());
            return pv::ok();
        },
        .write_token_file =
            [](std::optional<std::pair<std::string, std::uint64_t>> token) {
                // A token is split into an AccountSession of its moved text and its number; no
                // token hands write_token_file nullopt instead.
                if (token)
                    harness::write_token_file(
                        harness::AccountSession{std::move(token->first), token->second});
                else
                    harness::write_token_file(std::nullopt);
            },
        .answer_card = [cards = std::move(cards)](const std::string& card_id, std::int64_t revision,
                                                  const model::CardAnswer& answer) -> pv::Status {
            // A null store answers every card answer with kNoCardsText rather than dereferencing
            // it.
            if (!cards) return pv::Error(std::string(kNoCardsText));
            return cards::answer_card(*cards, card_id, revision, answer, "app");
        },
        .tmux_attach = [](const model::Agent& agent) { return launch::attach_tmux_pane(agent); },
        .focus_agent = [](const model::Agent& agent) { return launch::focus_agent(agent); },
        .computer_status_event =
            [](std::string_view status, const std::optional<std::string>& message) {
                return computer::status_event(status, message);
            },
        .prepare_computer =
            [](std::uint64_t generation, bool enabled, bool restart) {
                // prepare_computer returns nothing; the worker reports through
                // runtime::write_event, given to it as its event writer.
                computer::prepare_worker(generation, enabled, restart, runtime::write_event);
            },
        .run_launcher = [](const launch::LaunchTask& task) { return launch::launch_task(task); },
    };
}

}  // namespace serve
