// The start of a sign-in: a new account generation (older workers end at
// their next check), the pending mark, and the flow on a worker of its own.
#include "app/app.h"
#include "app/workers/spawn.h"

namespace app {

namespace {

std::uint64_t begin_sign_in(App& app) {
    std::uint64_t generation = app.account_generation->fetch_add(1) + 1;
    app.model.account.pending = true;
    app.model.account.error.reset();
    app.account_job = generation;
    return generation;
}

}  // namespace

void App::start_password_sign_in(std::string email, std::string password) {
    AccountJob job = account_worker(begin_sign_in(*this));
    worker::spawn([job = std::move(job), email = std::move(email), password = std::move(password)]() mutable {
        worker::password_sign_in(job, email, std::move(password));
    });
}

void App::start_browser_sign_in(std::string provider) {
    AccountJob job = account_worker(begin_sign_in(*this));
    worker::spawn([job = std::move(job), provider = std::move(provider), backends = backends] {
        worker::browser_sign_in(job, provider, *backends);
    });
}

}  // namespace app
