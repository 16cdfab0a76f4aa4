/*
 * Handles the host's side of phone pairing on a HostLoop, with loop.pairing() as the shared state.
 * pair asks the account service for a pairing intent, stores a Pairing whose link goes into a QR
 * code, and starts connecting if needed. offer_pairing records a phone whose registry entry names
 * that intent, and decide reports the user's answer to the service; on allow it creates a device
 * credential and sends it to that phone. finalize_pairing completes the intent for the approved
 * bind and clears the pairing. cancel and revoke remove the device locally and close the phone's
 * sessions.
 */
#include "mobile/pairing.h"

#include <sys/utsname.h>

#include <cstdlib>

#include "common/base64url.h"
#include "common/utf8.h"
#include "mobile/account_api.h"
#include "mobile/device_store.h"
#include "mobile/pending_replies.h"
#include "mobile/phone_sessions.h"
#include "model/time.h"
#include "run/run_helper.h"

namespace mobile::host {

namespace {

using api::CallError;
using api::CallResult;

// Limit on the hostname helper's run time.
constexpr auto kHostnameLimit = std::chrono::seconds(3);

CallError failure(std::string_view text) { return CallError{std::string(text), std::nullopt}; }

// An unset variable and an empty one are treated alike.
std::optional<std::string> env_text(const char* name) {
    const char* v = std::getenv(name);
    if (!v || !*v) return std::nullopt;
    return std::string(v);
}

std::string compact(const pv::json::Sorted& v) { return v.dump(); }

// Views the string's bytes without copying, so the span is valid only while `s` lives and is
// unchanged.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// A non-object yields null, so callers test one pointer for both cases.
const pv::json::Value* member(const pv::json::Value& v, std::string_view key) {
    return v.is_object() ? v.find(key) : nullptr;
}

CallResult<bool> pair(HostLoop& loop) {
    const auto base = env_text("PYRVANE_PAIR_URL");
    if (!base) return failure(kPairUnsetText);
    utsname u{};
    // If uname fails the model text is empty, which maps to "desktop".
    const std::string machine = machine_word(::uname(&u) == 0 ? u.machine : "");
    const HostIdentity& identity = loop.identity();
    auto answer = api::signed_request("mobile-pair-create", "pair-create",
                                      api::pair_create_body(identity, computer_name(), "mac", machine),
                                      identity, loop.access_token());
    if (!answer.ok()) return answer.error();
    const pv::json::Value* intent = member(answer.value(), "intentId");
    const pv::json::Value* secret = member(answer.value(), "secret");
    // Both fields must be present and be strings; anything else is reported as an invalid pairing.
    if (!intent || !intent->is_string() || !secret || !secret->is_string())
        return failure(kInvalidPairingText);
    const std::optional<std::int64_t> given = api::json_i64(member(answer.value(), "expiresAt"));
    // A missing or negative expiry falls back to now plus the pairing lifetime.
    const std::uint64_t expires_at =
        given && *given >= 0 ? static_cast<std::uint64_t>(*given) : loop.wall_ms() + kPairingLifetimeMs;

    Pairing p;
    p.intent_id = intent->as_string();
    std::string root = *base;
    while (root.ends_with('/')) root.pop_back();
    p.qr = pairing_link(root, expires_at, identity, p.intent_id, secret->as_string());
    p.expires_at = expires_at;
    // Replaces any earlier pairing.
    loop.pairing() = std::move(p);

    // The first successful pair marks the identity registered and saves it; on a save error the
    // new pairing stays stored.
    if (!loop.identity().registered) {
        loop.identity().registered = true;
        auto saved = loop.phone_dir_override() ? loop.identity().save(*loop.phone_dir_override())
                                               : loop.identity().save();
        if (!saved.ok()) return call_error(saved.error());
    }
    loop.set_halted(false);
    loop.set_message(std::nullopt);
    // Connects only if not already connected.
    if (!loop.connected()) loop.connect_now();
    return true;
}

CallResult<bool> cancel(HostLoop& loop) {
    auto& p = loop.pairing();
    if (p) {
        // A phone that was approved but not finalized loses its device record and its session; the
        // removal's result is ignored.
        if (p->approved_bind) {
            const std::string bind = *p->approved_bind;
            (void)remove_device(loop.phone_dir(), bind);
            close_session(loop.host(), bind, kCloseIdle);
        }
        p.reset();
    }
    loop.set_message(std::nullopt);
    return true;
}

CallResult<bool> decide(HostLoop& loop, bool allow) {
    auto& p = loop.pairing();
    // A decision needs a phone that has been offered for the current pairing.
    if (!p || !p->waiting_bind) return failure(kNoPhoneWaitingText);
    const std::string bind = *p->waiting_bind;
    auto it = loop.host().sessions.find(bind);
    // The phone's session must still be open, since its registry entry supplies the keys sent to
    // the service.
    if (it == loop.host().sessions.end()) return failure(kPhoneDisconnectedText);
    const api::RegistryEntry entry = it->second.entry;
    auto answer = api::signed_request(
        "mobile-pair-decide", "pair-decide",
        api::pair_decide_body(p->intent_id, entry.bind, entry.device_static_pub, entry.device_sign_pub, allow,
                              entry.state_version.value_or(0)),
        loop.identity(), loop.access_token());
    if (!answer.ok()) return answer.error();
    // A denial is reported to the service, then the pairing is dropped and the phone's session
    // closed.
    if (!allow) {
        p.reset();
        close_session(loop.host(), bind, kCloseIdle);
        return true;
    }
    // A missing stateVersion becomes 0.
    const std::int64_t version = api::json_i64(member(answer.value(), "stateVersion")).value_or(0);
    auto credential = new_device(loop.phone_dir(), bind, entry.label, entry.platform);
    if (!credential.ok()) return call_error(credential.error());
    if (p) {
        // Recording the approved bind lets finalize_pairing and cancel find this phone.
        p->approved_bind = bind;
        p->state_version = version;
        p->approved_at = loop.now();
    }
    const std::string body = compact(pv::json::Sorted{{"credential", *credential}});
    send_message(loop.host(), bind, frames::kPairingDecision, bytes_of(body), 0);
    return true;
}

CallResult<bool> revoke(HostLoop& loop, const std::string& bind) {
    cancel_bind(loop.host(), bind);
    auto call = api::signed_request("mobile-device-revoke", "device-revoke",
                                    api::device_revoke_body(loop.identity().host_id, bind), loop.identity(),
                                    loop.access_token());
    // Local removal is tried even when the service call failed.
    auto removed = remove_device(loop.phone_dir(), bind);
    // The phone's sessions close even when the local removal failed, so that
    // a revoked phone never stays connected.
    close_session(loop.host(), bind, kCloseRevoked);
    // A local failure is reported ahead of a service failure.
    if (!removed.ok()) return call_error(removed.error());
    if (!call.ok()) return call.error();
    return true;
}

}  // namespace

CallResult<bool> pairing_command(HostLoop& loop, PhoneCommand& command) {
    struct Visit {
        HostLoop& loop;
        CallResult<bool> operator()(PhoneCommand::Pair&) const { return pair(loop); }
        CallResult<bool> operator()(PhoneCommand::CancelPair&) const { return cancel(loop); }
        CallResult<bool> operator()(PhoneCommand::Decide& d) const { return decide(loop, d.allow); }
        CallResult<bool> operator()(PhoneCommand::Revoke& r) const { return revoke(loop, r.bind); }
        // Token and Stop succeed here without doing anything.
        CallResult<bool> operator()(PhoneCommand::Token&) const { return true; }
        CallResult<bool> operator()(PhoneCommand::Stop&) const { return true; }
    };
    return std::visit(Visit{loop}, command.v);
}

CallResult<bool> finalize_pairing(HostLoop& loop, std::string_view bind) {
    auto& p = loop.pairing();
    // Returns false rather than an error when there is no pairing or the bind is not the approved
    // one.
    if (!p || !p->approved_bind || *p->approved_bind != bind) return false;
    const std::int64_t finishing = p->state_version.value_or(0);
    auto answer = api::signed_request("mobile-pair-finalize", "pair-finalize",
                                      api::pair_finalize_body(p->intent_id, finishing), loop.identity(),
                                      loop.access_token());
    if (!answer.ok()) return answer.error();
    // Falls back to the version that was sent.
    const std::int64_t version = api::json_i64(member(answer.value(), "stateVersion")).value_or(finishing);
    const std::string body =
        compact(pv::json::Sorted{{"bind", std::string(bind)}, {"stateVersion", version}});
    send_message(loop.host(), bind, frames::kPairingFinalized, bytes_of(body), 0);
    p.reset();
    loop.set_message(std::nullopt);
    return true;
}

bool offer_pairing(HostLoop& loop, std::string_view bind, const api::RegistryEntry& entry,
                   std::string_view code) {
    auto& p = loop.pairing();
    // The phone's entry must name the current intent; otherwise nothing changes.
    if (!p || !entry.intent_id || *entry.intent_id != p->intent_id) return false;
    p->waiting_bind = std::string(bind);
    p->code = std::string(code);
    p->label = entry.label;
    loop.publish_status();
    return true;
}

std::string computer_name(const std::function<std::optional<std::string>()>& run) {
    const std::optional<std::string> out = run ? run() : std::nullopt;
    // The output is decoded lossily as UTF-8 and trimmed. Empty or missing output gives "linux"
    // before the fixed suffix.
    const std::string text = out ? std::string(model::trim_white_space(pv::utf8_lossy(*out))) : std::string();
    return (text.empty() ? std::string("linux") : text) + " (Pyrvane)";
}

std::string computer_name() {
    return computer_name([]() -> std::optional<std::string> {
        auto ran =
            run::run_helper(run::Command{"hostname", {}, {}, {}, run::kDefaultOutputBudget}, kHostnameLimit);
        if (!ran.ok()) return std::nullopt;
        return ran->stdout;
    });
}

std::string machine_word(std::string_view model_name) {
    // Example: a model text containing "Book" gives "laptop"; an empty text gives "desktop".
    return model_name.find("Book") != std::string_view::npos ? "laptop" : "desktop";
}

std::string pairing_link(std::string_view base, std::uint64_t expires_at, const HostIdentity& identity,
                         std::string_view intent_id, std::string_view secret) {
    // The payload's keys are sorted, so the same inputs always give the same text.
    const pv::json::Sorted payload = {{"exp", expires_at},
                                      {"hostId", identity.host_id},
                                      {"hostStatic", identity.static_public},
                                      {"intentId", std::string(intent_id)},
                                      {"secret", std::string(secret)},
                                      {"v", 2}};
    // The compact JSON goes base64url-encoded after "#", as the fragment.
    return std::string(base) + "/pair#" + pv::base64url_encode(compact(payload));
}

}  // namespace mobile::host
