// Starting the workers: the long-lived key-store and own-key workers on
// first need, the account jobs, and the short workers of the hooks, the
// uninstall, the update install and the logs report. Also the App services
// their results call, and the hand-offs into the other parts.
#include <cctype>

#include "app/app.h"
#include "app/assistant/flow.h"
#include "app/shots/project_copy.h"
#include "app/workers/spawn.h"
#include "model/debug_log.h"

namespace app {

// Ask's hand-overs are its own flow; the recorder, New Session's screenshot
// and the Point & Ask region go to the App's own handlers.
HandOffs desktop_hand_offs() {
    HandOffs h;
    h.send_to_agent = [](App& app, std::string prompt, std::string agent_id, std::uint64_t turn_id) {
        assistant::send_to_agent(app, std::move(prompt), agent_id, turn_id);
    };
    h.start_pending_task = [](App& app, TaskStart task) {
        assistant::start_pending_task(app, std::move(task));
    };
    h.reset_conversation = [](App& app) { assistant::reset_conversation(app); };
    h.start_recording = [](App& app, dictation::DictationTarget target) {
        app.begin_recording(std::move(target));
    };
    h.on_capture_result = [](App& app, std::uint64_t generation, pv::Result<std::filesystem::path> saved) {
        app.on_capture_result(generation, std::move(saved));
    };
    h.save_region_screenshot = [](App& app, std::uint64_t generation,
                                  pv::Result<std::vector<std::uint8_t>> png) {
        app.save_region_screenshot(generation, std::move(png));
    };
    return h;
}

AccountJob App::account_worker(std::uint64_t generation) {
    if (!key_store_sender) {
        auto [sender, receiver] = worker::KeyStoreBox::open();
        key_store_sender = sender;
        worker::spawn([receiver = std::make_shared<worker::KeyStoreBox::Receiver>(std::move(receiver)),
                       out = worker_sender(), backends = backends]() mutable {
            worker::key_store(std::move(*receiver), out, backends);
        });
    }
    return AccountJob{key_store_sender, worker_sender(), account_generation,
                      engine->input(),  generation,      true};
}

// The saved sign-in at start: the stored refresh token is renewed and kept
// fresh (account/session_flows.h).
void App::start_session_restore() {
    AccountJob job = account_worker(1);
    worker::spawn([job = std::move(job), backends = backends] { worker::restore_session(job, *backends); });
}

void App::send_own_key_command(OwnKeyCommand command) {
    if (!own_key_sender) {
        auto [sender, receiver] = worker::OwnKeyBox::open();
        own_key_sender = sender;
        worker::spawn([receiver = std::make_shared<worker::OwnKeyBox::Receiver>(std::move(receiver)),
                       out = worker_sender(), backends = backends, slot = own_key_slot]() mutable {
            worker::own_key(std::move(*receiver), out, backends, slot);
        });
    }
    if (!std::holds_alternative<OwnKeyCommand::Load>(command.v)) {
        model.own_key.busy = true;
        model.own_key.error.reset();
    }
    own_key_sender.send(std::move(command));
}

void App::start_hooks_status() {
    worker::spawn([out = worker_sender(), backends = backends] { worker::hooks_status(out, *backends); });
}

void App::run_hooks_command(std::string command) {
    model.system.hooks_busy = true;
    model.system.hooks_error.reset();
    worker::spawn([out = worker_sender(), backends = backends, command = std::move(command)] {
        worker::change_hooks(out, *backends, command);
    });
}

// The removal: signed out and the engine stopped first (it holds the hooks'
// files and the keyring), then the clean-up on a worker.
void App::uninstall() {
    if (model.system.uninstall.state == model::Uninstall::State::Removing) return;
    model::debug_line("uninstall: removing");
    model.system.uninstall = model::Uninstall{model::Uninstall::State::Removing, {}, {}};
    sign_out();
    engine->stop();
    engine_stopped = true;
    worker::spawn([out = worker_sender(), backends = backends] { worker::uninstall(out, *backends); });
}

void App::dismiss_uninstall_result() {
    if (model.system.uninstall.state == model::Uninstall::State::Removing) return;
    // Without an installer the clean-up was the whole removal and only the
    // program's folder is left: the program ends, its engine not started
    // again, so that nothing of its data is written anew.
    if (model.system.uninstall.state == model::Uninstall::State::AppFailed &&
        model.caps.platform != model::Platform::Windows) {
        quit_ = true;
        return;
    }
    model.system.uninstall = model::Uninstall{};
    if (std::exchange(engine_stopped, false)) restart_engine();
}

void App::on_signed_in() {
    pill_hidden = false;
    if (!model.panel) set_view(model::View::Assistant);
    ++model.compose_focus;
    std::string email = model.account.signed_in ? model.account.signed_in->email : std::string();
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.back()))) email.pop_back();
    while (!email.empty() && std::isspace(static_cast<unsigned char>(email.front()))) email.erase(0, 1);
    set_toast(email.find('@') != std::string::npos ? "Signed in as " + email : "Signed in to Vesmark");
}

// The installer's uninstaller, which takes the program away once it has
// quit. Where no installer put the program there is none: the result names
// the folder that is left for the user to delete.
void App::run_uninstaller() {
    auto ran = backends->run_uninstaller();
    if (ran.ok()) {
        quit_ = true;
        return;
    }
    model.system.uninstall =
        model::Uninstall{model::Uninstall::State::AppFailed, {}, ran.error().full_text()};
}

void App::reset_point_ask() {
    // Late results of the closed Point & Ask are dropped, and its running
    // questions see the cancel.
    ++point_ask.generation;
    point_ask.cancel->fetch_add(1);
    point_ask.start_at.reset();
    point_ask.selected = false;
    point_ask.selection.reset();
    model.point_ask = model::PointAskModel{};
    model.point_ask.listening = dictation.for_point_ask;
    inputs.point_ask.clear();
    point_ask_pending.clear();
    point_ask_picture.reset();
    point_ask_task.reset();
    point_ask_frozen.reset();
    if (model.dictation_offer && model.dictation_offer->point_ask) {
        model.dictation_offer.reset();
        dictation.offer.reset();
    }
}

}  // namespace app
