/*
 * Builds an account::WorkerContext from an AccountJob and runs the account/ flows with it. Each
 * body makes a fresh context, so every flow reports under the job's generation and hands refresh
 * tokens to the key-store worker.
 */
#include "app/workers/account_workers.h"

#include "account/browser_sign_in.h"
#include "account/service.h"
#include "account/session_flows.h"
#include "account/token_request.h"
#include "app/made_once.h"

namespace worker {

account::WorkerContext account_context(const app::AccountJob& job) {
    account::WorkerContext ctx;
    // The key store's send result is discarded: a token that cannot be queued is simply dropped.
    ctx.store = [key_store = job.key_store](std::optional<std::string> token) {
        (void)key_store.send(KeyStoreCommand{std::move(token)});
    };
    // The generation rides along with each result so the App can tell a stale outcome from a newer
    // one; the send result is handed back to the flow.
    ctx.post_account = [sender = job.sender, generation = job.generation](pv::Result<os::AccountSession> r) {
        return sender.send(app::WorkerMessage::AccountResult{std::move(r), generation});
    };
    ctx.post_notice = [sender = job.sender](std::string text) {
        return sender.send(app::WorkerMessage::Notice{std::move(text)});
    };
    // The shared_ptr is copied, so the flow sees the same atomic counter the App holds, including
    // later changes to it.
    ctx.counter = job.current;
    ctx.engine_input = job.engine_input;
    ctx.generation = job.generation;
    ctx.store_flag = job.keep_refresh_token;
    return ctx;
}

void password_sign_in(const app::AccountJob& job, std::string_view email, std::string password) {
    account::sign_in_with_password(account_context(job), account::service_from_env(), email,
                                   std::move(password));
}

void browser_sign_in(const app::AccountJob& job, const std::string& provider, Backends& backends) {
    account::BrowserParts parts;
    // The lambda holds backends by reference, so backends must outlive every use the flow makes of
    // parts.open.
    parts.open = [&backends](const std::string& address) { return backends.open_in_browser(address); };
    parts.logo = account::callback_logo_base64();
    account::sign_in_with_browser(account_context(job), account::service_from_env(), provider, parts);
}

void restore_session(const app::AccountJob& job, Backends& backends) {
    account::restore_saved_session(account_context(job), account::service_from_env(),
                                   [&backends] { return backends.credential_read(kRefreshTokenEntry); });
}

void sign_out_request(const std::string& access_token) {
    account::sign_out_request(account::service_from_env(), access_token);
}

}  // namespace worker
