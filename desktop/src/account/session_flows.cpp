/*
 * Runs the account flows on a worker: each gets a session from token_request or refresh_session,
 * passes it to publish_session, then loops in keep_fresh; end_with_error closes a failed flow.
 * Every step checks ctx.current() against the shared counter, and every wait goes through
 * wait_until.
 */
#include "account/session_flows.h"

#include <algorithm>

#include "common/utf8.h"
#include "common/wipe.h"

namespace account {

namespace {

// The account lines through the engine input; an App without an engine (no
// input to write to) still gets the hand-over.
pv::Result<bool> send_lines(const WorkerContext& ctx, const std::optional<os::AccountSession>& session,
                            const std::function<void()>& hand_over = {}) {
    // Without an engine input the hand-over still runs while current, so the refresh token is kept
    // even though no line can be written; a worker no longer current gets false and hands nothing
    // over.
    if (!ctx.engine_input.input || !ctx.engine_input.handshake) {
        if (!ctx.current()) return false;
        if (hand_over) hand_over();
        return pv::Error("engine input unavailable");
    }
    return os::send_account_session(ctx.engine_input, ctx.generation, *ctx.counter, session, hand_over);
}

}  // namespace

void tell_no_session(const WorkerContext& ctx) { (void)send_lines(ctx, std::nullopt); }

void end_with_error(const WorkerContext& ctx, const pv::Error& error) {
    if (!ctx.current()) return;
    tell_no_session(ctx);
    // Checked again after the lines, since the generation can move while they are sent.
    if (ctx.current()) (void)ctx.post_account(pv::Error(error.full_text()));
}

bool publish_session(const WorkerContext& ctx, const AccountSession& session) {
    auto hand_over = [&] {
        ctx.store(ctx.store_flag ? std::optional<std::string>(session.refresh_token) : std::nullopt);
    };
    auto sent = send_lines(ctx, app_session(session), hand_over);
    // A false result ends without posting; a refused line (an error) is still published, with the
    // notice posted before the session.
    if (!ctx.current() || (sent.ok() && !*sent)) return false;
    if (!sent.ok() && !ctx.post_notice(std::string(kPhoneConnection) + sent.error().full_text()))
        return false;
    if (!ctx.current()) return false;
    return ctx.post_account(app_session(session));
}

bool wait_until(const WorkerContext& ctx, Instant deadline) {
    for (;;) {
        if (!ctx.current()) return false;
        const Instant now = ctx.clock->now();
        if (now >= deadline) return true;
        // A deadline 2.5 s away sleeps 1 s, 1 s, then 0.5 s, checking current() before each sleep.
        ctx.clock->sleep(std::min<Duration>(deadline - now, kSleepStep));
    }
}

Instant renewal_due(Instant now, Instant expires_at) {
    // With 3600 s left the lead is 120 s, so renewal is due 3480 s from now; with 100 s left the
    // lead is 50 s, due in 50 s; an expired session is due now.
    const Duration remaining = expires_at > now ? expires_at - now : Duration::zero();
    const Duration lead = std::min<Duration>(remaining, kLeadCap) / 2;
    return now + (remaining - lead);
}

void keep_fresh(const WorkerContext& ctx, const Service& service, AccountSession session) {
    for (;;) {
        if (!wait_until(ctx, renewal_due(ctx.clock->now(), session.expires_at))) return;
        TokenResult renewed = refresh_session(service, session.refresh_token, *ctx.clock);
        if (renewed.ok()) {
            if (!publish_session(ctx, *renewed.session)) return;
            pv::wipe(session.refresh_token);
            session = std::move(*renewed.session);
            continue;
        }
        const Instant now = ctx.clock->now();
        // A 400-403 refusal ends the session only once it has run out; before expiry it is retried
        // like any other failure.
        if (is_bad_request_error(renewed.failure) && now >= session.expires_at) {
            end_with_error(ctx, pv::Error(std::string(kSessionExpired) + renewed.failure.error.full_text()));
            return;
        }
        // Before expiry, retries after 15 s but no later than the expiry itself (with 10 s left,
        // at the expiry); after it, every 30 s.
        const Instant retry = now < session.expires_at
                                  ? std::min<Instant>(now + kRetryBeforeExpiry, session.expires_at)
                                  : now + kRetryAfterExpiry;
        if (!wait_until(ctx, retry)) return;
    }
}

void sign_in_with_password(const WorkerContext& ctx, const Service& service, std::string_view email,
                           std::string password) {
    pv::json::Sorted body{{"email", std::string(pv::trim_white_space(email))}, {"password", password}};
    // The caller's password is wiped once copied into the body, and the body's copy once the
    // request returns.
    pv::wipe(password);
    TokenResult r = token_request(service, "password", body, *ctx.clock);
    pv::wipe(body["password"].get_ref<std::string&>());
    if (!r.ok()) {
        end_with_error(ctx, r.failure.error);
        return;
    }
    if (!publish_session(ctx, *r.session)) return;
    keep_fresh(ctx, service, std::move(*r.session));
}

void restore_saved_session(const WorkerContext& ctx, const Service& service,
                           const ReadSavedToken& read_saved) {
    auto stored = read_saved();
    if (!stored.ok()) {
        end_with_error(ctx, stored.error());
        return;
    }
    if (!*stored) {
        end_with_error(ctx, pv::Error(std::string(kNoSavedSignIn)));
        return;
    }
    std::string token = std::move(**stored);
    // Other failures, such as an unreachable service, are retried every kRestoreRetry.
    for (;;) {
        TokenResult r = refresh_session(service, token, *ctx.clock);
        if (r.ok()) {
            pv::wipe(token);
            if (publish_session(ctx, *r.session)) keep_fresh(ctx, service, std::move(*r.session));
            return;
        }
        // Without an address or a key no retry can do better.
        if (is_bad_request_error(r.failure) || !ctx.current() || service.unavailable) {
            pv::wipe(token);
            end_with_error(ctx, r.failure.error);
            return;
        }
        (void)wait_until(ctx, ctx.clock->now() + kRestoreRetry);
    }
}

}  // namespace account
