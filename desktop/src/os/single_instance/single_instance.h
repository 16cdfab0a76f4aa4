// One desktop per user: the first instance listens on the local socket
// "Pyrvane-<user>" (platform/local_socket.h: the socket folder, the lock that
// makes it the first instance, the stale socket of a killed instance
// replaced). A later start connects, writes one activation word and closes;
// the running instance acts on the word (single_instance_server.h).
//
// Message: the UTF-8 bytes of one word, no length prefix and no terminator;
// the client closing its end marks the end. The reader keeps at most 512
// bytes, decodes them with U+FFFD for ill-formed sequences, trims white space
// at both ends and takes an empty result as "show".
//
// Threads: any; nothing is shared.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "platform/exclusive_file_lock.h"

namespace os {

inline constexpr std::size_t kActivationBytes = 512;  // read of one connection, at most
inline constexpr int kBusyTries = 20;                 // connects while the server's queue is full
inline constexpr std::chrono::milliseconds kBusyPause{50};

// "Pyrvane-" and the letters and digits (Unicode Alphabetic or Numeric) of
// USERNAME when it is set, else of the login name; nothing is appended when
// that name is not well-formed UTF-8.
std::string pipe_name();
std::string pipe_name(const pv::EnvLookup& env);

// The letters and digits of `name`, in order; empty for ill-formed UTF-8.
std::string letters_and_digits(std::string_view name);

// The word one connection carried: decoded (U+FFFD for ill-formed bytes),
// trimmed, "show" when empty. The caller has cut the bytes to 512.
std::string activation_word(std::string_view bytes);

// How long a start waits for the name to be settled: a leftover of a killed
// instance to let go of it, or a starting instance to listen.
inline constexpr std::chrono::seconds kSettleWait{20};

// Offers the word to a running instance; true when it was written. Tries up
// to kBusyTries times, kBusyPause apart, while the server's queue is full;
// false at once when no server listens and nobody holds the name.
//
// A killed instance leaves its socket and its name's lock with any child it
// was starting (between the fork and the exec or the closing of every
// descriptor), for a moment: a socket that answers for a process that is
// gone is such a leftover, and one that refuses while the lock is held is
// either that or an instance still starting; so is a connection that the
// server resets instead of closing it after the word (a process that was
// dying). The offer is tried again, kBusyPause apart, for at most
// kSettleWait; false when it is still so then. A word is cut to
// kActivationBytes.
bool send_to_running_instance(std::string_view word);
bool send_to_running_instance(std::string_view word, const std::filesystem::path& socket_dir,
                              std::string_view name);

// What a start is, after offering its word.
enum class StartRole {
    Delivered,  // a running instance took the word: this start ends
    First,      // this process holds the name (see take_claim) and is the instance
    Unsettled,  // neither within kSettleWait, or the socket folder is unusable
};

// Offers the word, and when nobody takes it, claims the name (its lock) for
// this process; offers again when another start claimed it meanwhile.
StartRole hand_over_or_claim(std::string_view word);
StartRole hand_over_or_claim(std::string_view word, const std::filesystem::path& socket_dir,
                             std::string_view name);

// The claim hand_over_or_claim made for `name` in `socket_dir`, handed to
// the server that listens with it; none when there is none.
std::optional<platform::ExclusiveFileLock> take_claim(const std::filesystem::path& socket_dir,
                                                      std::string_view name);

}  // namespace os
