#include "os/single_instance/single_instance.h"

#include <unicode/uchar.h>

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>
#include <utility>

#include "common/utf8.h"
#include "platform/local_socket.h"
#include "platform/process_info.h"

namespace os {
namespace {

// Alphanumeric in the Unicode sense: Alphabetic, or a number of any kind
// (decimal digits, letter numbers such as Ⅻ, other numbers such as ²).
bool letter_or_digit(char32_t c) {
    auto cp = static_cast<UChar32>(c);
    if (u_hasBinaryProperty(cp, UCHAR_ALPHABETIC)) return true;
    auto type = u_charType(cp);
    return type == U_DECIMAL_DIGIT_NUMBER || type == U_LETTER_NUMBER || type == U_OTHER_NUMBER;
}

}  // namespace

std::string letters_and_digits(std::string_view name) {
    if (pv::utf8_error(name)) return {};
    std::string out;
    for (std::size_t i = 0; i < name.size();) {
        pv::Utf8Char one = pv::decode_utf8_at(name, i);
        if (letter_or_digit(one.code)) out.append(name.substr(i, one.size));
        i += one.size;
    }
    return out;
}

std::string pipe_name() {
    return pipe_name([](const char* name) -> const char* { return std::getenv(name); });
}

std::string pipe_name(const pv::EnvLookup& env) {
    // USERNAME wins when set, even when it is not usable text: then nothing
    // is appended, as the name was meant to come from it.
    const char* username = env("USERNAME");
    std::string user =
        username != nullptr && username[0] != '\0' ? std::string(username) : pv::user_folders(env).user;
    return "Pyrvane-" + letters_and_digits(user);
}

std::string activation_word(std::string_view bytes) {
    std::string text = pv::utf8_lossy(bytes);
    std::string word(pv::trim_white_space(text));
    return word.empty() ? std::string("show") : word;
}

bool send_to_running_instance(std::string_view word) {
    return send_to_running_instance(word, platform::socket_dir(), pipe_name());
}

namespace {

enum class Offer {
    Delivered,
    Refused,   // nobody listens
    Busy,      // the server's queue is full
    Leftover,  // a leftover holds the socket, or the server ended before it read the word
    Failed,
};

// How long a start waits for the server to close the connection after the word.
constexpr std::chrono::seconds kAnswerWait{5};

// Whether the process still runs (a zombie does not).
bool runs(pid_t pid) {
    return pid > 0 && platform::process_info(static_cast<std::uint32_t>(pid)).has_value();
}

// Whether some process holds the name's lock (a server, one starting, or a
// leftover of a killed one).
bool name_held(const std::filesystem::path& socket_dir, std::string_view name) {
    auto lock = platform::LocalListener::claim(socket_dir, name);
    return !lock.ok() && lock.error().sys_errno == EADDRINUSE;
}

Offer offer_once(std::string_view word, const std::filesystem::path& path) {
    // No waiting inside connect: a full queue answers EAGAIN at once.
    auto stream = platform::LocalStream::connect(path, std::chrono::milliseconds(0));
    if (!stream.ok()) {
        if (stream.error().sys_errno == EAGAIN) return Offer::Busy;
        return Offer::Refused;
    }
    auto peer = stream->peer();
    if (!peer.ok() || !stream->check_peer_user().ok()) return Offer::Failed;
    // The credentials of a queued connection are the listener's maker's.
    if (!runs(static_cast<pid_t>(peer->pid))) return Offer::Leftover;
    // The server reads at most kActivationBytes; more would be left unread.
    if (!stream->write_all(word.substr(0, kActivationBytes)).ok())
        return Offer::Leftover;  // it went meanwhile
    stream->shutdown_write();
    // The server closes its end once it has read the word. A process that
    // ends before it (killed a moment ago) resets the connection instead.
    char byte = 0;
    if (!stream->wait_readable(kAnswerWait)) return Offer::Delivered;  // a slow server keeps it
    auto read = stream->read_some(&byte, 1);
    return read.ok() ? Offer::Delivered : Offer::Leftover;
}

// The process-wide claim of the name, kept until a server listens with it.
struct Claim {
    std::mutex mu;
    std::filesystem::path path;  // the socket path claimed
    std::optional<platform::ExclusiveFileLock> lock;
};

Claim& claim_slot() {
    static Claim claim;
    return claim;
}

}  // namespace

bool send_to_running_instance(std::string_view word, const std::filesystem::path& socket_dir,
                              std::string_view name) {
    const auto path = platform::socket_path(socket_dir, name);
    const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
    int busy = 0;
    for (;;) {
        switch (offer_once(word, path)) {
            case Offer::Delivered: return true;
            case Offer::Failed: return false;
            case Offer::Refused:
                if (!name_held(socket_dir, name)) return false;  // nobody listens
                break;
            case Offer::Busy:
                if (++busy >= kBusyTries) return false;
                break;
            case Offer::Leftover: break;
        }
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kBusyPause);
    }
}

StartRole hand_over_or_claim(std::string_view word) {
    return hand_over_or_claim(word, platform::socket_dir(), pipe_name());
}

StartRole hand_over_or_claim(std::string_view word, const std::filesystem::path& socket_dir,
                             std::string_view name) {
    const auto deadline = std::chrono::steady_clock::now() + kSettleWait;
    for (;;) {
        if (send_to_running_instance(word, socket_dir, name)) return StartRole::Delivered;
        auto lock = platform::LocalListener::claim(socket_dir, name);
        if (lock.ok()) {
            Claim& claim = claim_slot();
            std::lock_guard guard(claim.mu);
            claim.path = platform::socket_path(socket_dir, name);
            claim.lock.emplace(std::move(lock).value());
            return StartRole::First;
        }
        // Another start took the name between the offer and the claim.
        if (lock.error().sys_errno != EADDRINUSE || std::chrono::steady_clock::now() >= deadline)
            return StartRole::Unsettled;
        std::this_thread::sleep_for(kBusyPause);
    }
}

std::optional<platform::ExclusiveFileLock> take_claim(const std::filesystem::path& socket_dir,
                                                      std::string_view name) {
    Claim& claim = claim_slot();
    std::lock_guard guard(claim.mu);
    if (!claim.lock || claim.path != platform::socket_path(socket_dir, name)) return std::nullopt;
    return std::exchange(claim.lock, std::nullopt);
}

}  // namespace os
