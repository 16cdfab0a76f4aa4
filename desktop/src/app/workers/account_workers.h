// The account workers' bodies: the password and browser sign-ins, the
// restore of the saved sign-in at start-up and the sign-out request. Each
// runs its flow of account/ with a context built from the App's AccountJob:
// the refresh token goes to the key-store worker, results and notices come
// back as AccountResult and Notice messages of the job's generation.
//
// Threads: each body on its own worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "account/session.h"
#include "app/services.h"
#include "app/workers/backends.h"
#include "app/workers/workers.h"
#include "os/engine/engine.h"

namespace app {

// What one account worker gets (App::account_worker).
struct AccountJob {
    worker::KeyStoreBox::Sender key_store;  // the refresh token to keep, or none to delete it
    WorkerSender sender;
    std::shared_ptr<std::atomic<std::uint64_t>> current;  // the shared account generation
    os::EngineInput engine_input;
    std::uint64_t generation = 0;
    bool keep_refresh_token = true;
};

}  // namespace app

namespace worker {

// The flows' context for the job.
account::WorkerContext account_context(const app::AccountJob& job);

void password_sign_in(const app::AccountJob& job, std::string_view email, std::string password);
// Opens the authorize address through the backends; the callback page shows
// the product logo.
void browser_sign_in(const app::AccountJob& job, const std::string& provider, Backends& backends);
// Reads the refresh token from the credential store through the backends.
void restore_session(const app::AccountJob& job, Backends& backends);
void sign_out_request(const std::string& access_token);

}  // namespace worker
