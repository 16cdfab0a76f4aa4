// The toast, and the start of a sign-in with its generation bookkeeping.
#include "app/app.h"
#include "app/workers/spawn.h"
#include "model/debug_log.h"

namespace app {

namespace {
constexpr std::chrono::seconds kToastTime{4};
}

void App::set_toast(std::string text) {
    std::uint64_t id = model.toast ? model.toast->id + 1 : 1;
    model::debug_line("toast: " + text);
    model.toast = model::Toast{id, std::move(text)};
    toast_until = clock_->now() + kToastTime;
}

void App::show_toast(std::string_view text) { set_toast(std::string(text)); }

namespace {

// The account service is not part of this build yet: the sign-in's worker
// ends at once with this failure, as a result of its own generation.
void start_sign_in_worker(AccountJob job) {
    worker::spawn([job = std::move(job)] {
        job.sender.send(WorkerMessage::AccountResult{
            pv::Error("signing in isn't available in this copy of Pyrvane yet"), job.generation});
    });
}

}  // namespace

void App::start_password_sign_in(std::string email, std::string password) {
    (void)email;
    (void)password;
    std::uint64_t generation = account_generation->fetch_add(1) + 1;
    model.account.pending = true;
    model.account.error.reset();
    account_job = generation;
    start_sign_in_worker(account_worker(generation));
}

void App::start_browser_sign_in(std::string provider) {
    (void)provider;
    std::uint64_t generation = account_generation->fetch_add(1) + 1;
    model.account.pending = true;
    model.account.error.reset();
    account_job = generation;
    start_sign_in_worker(account_worker(generation));
}

}  // namespace app
