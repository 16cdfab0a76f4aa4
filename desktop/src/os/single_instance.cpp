#include "os/single_instance.h"

#include <unicode/uchar.h>

#include <cerrno>
#include <cstdlib>
#include <thread>

#include "common/utf8.h"
#include "platform/local_socket.h"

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

bool send_to_running_instance(std::string_view word, const std::filesystem::path& socket_dir,
                              std::string_view name) {
    const auto path = platform::socket_path(socket_dir, name);
    for (int attempt = 1; attempt <= kBusyTries; ++attempt) {
        // No waiting inside connect: a full queue answers EAGAIN at once.
        auto stream = platform::LocalStream::connect(path, std::chrono::milliseconds(0));
        if (stream.ok()) {
            if (!stream->check_peer_user().ok()) return false;
            if (!stream->write_all(word).ok()) return false;
            stream->shutdown_write();
            return true;
        }
        if (stream.error().sys_errno != EAGAIN) return false;  // nobody listens
        if (attempt < kBusyTries) std::this_thread::sleep_for(kBusyPause);
    }
    return false;
}

}  // namespace os
