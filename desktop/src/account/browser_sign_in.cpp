/*
 * Runs the whole browser sign-in on one worker thread. It binds the loopback listeners, makes a
 * PKCE verifier, opens the authorize address carrying the verifier's challenge, waits for the
 * callback's one-time code, and exchanges code and verifier for a session that is then published
 * and kept fresh. Each failure reports through end_with_error and returns at once, and the
 * verifier and code are wiped on every path once they exist.
 */
#include "account/browser_sign_in.h"

#include "account/callback_request.h"
#include "account/session_flows.h"
#include "account/token_request.h"
#include "common/wipe.h"

namespace account {

void sign_in_with_browser(const WorkerContext& ctx, const Service& service, std::string_view provider,
                          const BrowserParts& parts) {
    // Without the service's address nothing is opened and nothing listens.
    if (service.unavailable) {
        end_with_error(ctx, *service.unavailable);
        return;
    }
    // Bound before the browser is opened, so the redirect cannot arrive before anything listens; a
    // taken port ends the flow before any page opens.
    auto listeners = bind_callback_listeners();
    if (!listeners.ok()) {
        end_with_error(ctx, listeners.error());
        return;
    }
    auto verifier = make_code_verifier(parts.random);
    if (!verifier.ok()) {
        end_with_error(ctx, verifier.error());
        return;
    }
    const std::string address = authorize_address(service.auth_base, provider, code_challenge(*verifier));
    if (auto opened = parts.open(address); !opened.ok()) {
        pv::wipe(*verifier);
        end_with_error(ctx, opened.error());
        return;
    }
    auto code = wait_for_callback(ctx, *listeners, {parts.logo, parts.proc_net});
    if (!code.ok()) {
        pv::wipe(*verifier);
        end_with_error(ctx, code.error());
        return;
    }
    // The worker can stop being current (a cancel or a newer sign-in) while the callback is
    // handled; the code is then discarded rather than exchanged.
    if (!ctx.current()) {
        pv::wipe(*code);
        pv::wipe(*verifier);
        end_with_error(ctx, pv::Error(std::string(kCancelled)));
        return;
    }
    pv::json::Sorted body{{"auth_code", *code}, {"code_verifier", *verifier}};
    pv::wipe(*code);
    pv::wipe(*verifier);
    TokenResult r = token_request(service, "pkce", body, *ctx.clock);
    // The JSON body holds its own copies of both secrets, so they are wiped in place through
    // references after the request.
    pv::wipe(body["auth_code"].get_ref<std::string&>());
    pv::wipe(body["code_verifier"].get_ref<std::string&>());
    listeners->v4.reset();
    listeners->v6.reset();
    if (!r.ok()) {
        end_with_error(ctx, r.failure.error);
        return;
    }
    // The session is kept fresh only when publishing it succeeded.
    if (!publish_session(ctx, *r.session)) return;
    keep_fresh(ctx, service, std::move(*r.session));
}

}  // namespace account
