// The client of hosted sessions: every engine process that drives a session
// goes through these calls. Each opens its own connection to the session's
// socket, makes sure the host runs as the same user, sends one request line
// and reads one reply line (protocol.h). Nothing is kept between calls; any
// thread may call them at any time.
//
// Errors:
//   "invalid session name"
//   "the session has ended" (cause: the system error; also when the host's
//     queue of waiting clients stays full for 2 s)
//   "Cannot identify the IPC server" (the socket's credentials cannot be read)
//   "The IPC peer belongs to a different user"
//   "stream did not contain valid UTF-8" (the reply line)
//   "the session didn't answer" (cause: the parse error when the host closed
//     without a reply or the line is no JSON; the read error when the
//     connection broke, as it does when the host refused us unread)
//   the reply's "message" text, or "the session refused", when "ok" is not true
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/json/writer.h"
#include "common/result.h"
#include "model/pty_records.h"
#include "platform/local_socket.h"

namespace pty {

constexpr auto kConnectDeadline = std::chrono::milliseconds(2000);  // retrying a full queue of clients
constexpr auto kConnectRetry = std::chrono::milliseconds(20);
constexpr auto kEnterDelay = std::chrono::milliseconds(500);  // between a typed text and its Enter

// An open connection to the session's host, its user checked. The streaming
// ops (output, input) start from here.
pv::Result<platform::LocalStream> connect(std::string_view name);

// Sends `request` (written compact, keys in ascending order, and a line
// feed) and gives the whole reply object when its "ok" is true.
pv::Result<pv::json::Value> request(std::string_view name, const pv::json::Sorted& request);

// op info, read as an Info (its reader's error when it does not read).
pv::Result<model::Info> info(std::string_view name);

// op capture: the reply's "screen" when it is a text, else the empty text.
pv::Result<std::string> screen(std::string_view name);

// op clients: every element of "pids" that is a non-negative integer, as its
// low 32 bits, in reply order; none when "pids" is missing or no array.
pv::Result<std::vector<std::uint32_t>> client_pids(std::string_view name);

// op key with bytes = text.
pv::Status send_key(std::string_view name, std::string_view text);

// op text with the text, then after kEnterDelay op key with a carriage
// return. When only the second fails: "the text went in but Enter didn't
// (<its error with every cause>)".
pv::Status type_text(std::string_view name, std::string_view text);

}  // namespace pty
