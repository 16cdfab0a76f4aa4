// The account flows that run on the App's account workers: the password
// sign-in, the restore of the saved sign-in at start-up, the keep-fresh loop
// that renews the session shortly before it runs out, and the publishing of
// each fresh session (the refresh token to the key store, the two session
// lines to the engine, the session to the App).
//
// A worker is current while the account counter equals its generation. One
// that is no longer current writes no line, stores nothing, posts nothing,
// and ends at its next check; every wait sleeps at most a second at a time so
// that a moved generation is noticed within a second.
//
// Threads: each flow on its own worker thread.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "account/service.h"
#include "account/session.h"
#include "account/token_request.h"
#include "common/result.h"

namespace account {

// The renewal lead cap, the retry waits and the sleep step.
inline constexpr std::chrono::seconds kLeadCap{240};
inline constexpr std::chrono::seconds kRetryBeforeExpiry{15};
inline constexpr std::chrono::seconds kRetryAfterExpiry{30};
inline constexpr std::chrono::seconds kRestoreRetry{30};
inline constexpr std::chrono::seconds kSleepStep{1};

inline constexpr std::string_view kNoSavedSignIn = "No saved Vesmark sign-in";
inline constexpr std::string_view kSessionExpired = "Session expired; sign in again: ";
inline constexpr std::string_view kPhoneConnection = "Phone connection: ";

// Reads the stored refresh token: none when nothing is stored.
using ReadSavedToken = std::function<pv::Result<std::optional<std::string>>()>;

// Tells the engine there is no session (errors are dropped); the key store
// is not touched.
void tell_no_session(const WorkerContext& ctx);

// Ends a flow with an error: while current, the no-session lines and the
// error's text (with its causes) to the App.
void end_with_error(const WorkerContext& ctx, const pv::Error& error);

// Hands the refresh token to the key store and the session lines to the
// engine (under the engine-input lock, only while current), then posts the
// session to the App; a refused line becomes the notice "Phone connection:
// <error>" first. False, with nothing posted, when the worker is no longer
// current (or the App is gone).
bool publish_session(const WorkerContext& ctx, const AccountSession& session);

// Waits until `deadline` in steps of at most a second; false when the worker
// stopped being current.
bool wait_until(const WorkerContext& ctx, Instant deadline);

// When the next renewal is due for a session at `now`: when half of
// min(time left, 240 s) is left.
Instant renewal_due(Instant now, Instant expires_at);

// Keeps the session fresh until the worker is no longer current, or a
// renewal refused after expiry ends it ("Session expired; sign in again: ").
void keep_fresh(const WorkerContext& ctx, const Service& service, AccountSession session);

// Signs in with the e-mail (trimmed) and the password (as typed, wiped when
// sent), publishes the session and keeps it fresh.
void sign_in_with_password(const WorkerContext& ctx, const Service& service, std::string_view email,
                           std::string password);

// Renews the stored refresh token (retrying every 30 s while the service
// cannot be reached), publishes the session and keeps it fresh.
void restore_saved_session(const WorkerContext& ctx, const Service& service,
                           const ReadSavedToken& read_saved);

}  // namespace account
