// How the phone link reads what the maker's account service answers, and the
// session id of the account's access token. Pure readers of outside bytes: no
// I/O, no state; safe from any thread and total on any input.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "common/json/value.h"

namespace mobile::api {

inline constexpr std::string_view kMissingSessionId = "Vesmark session is missing its session id";

// An answer whose status lies outside 200-299.
struct AccountError {
    std::uint16_t status = 0;
    std::optional<std::string> code;
    std::string message;

    // "<message> (<code>)", or "<message> (<status>)" without a code.
    std::string text() const;
};

// Why a call failed: its text, and the service's answer when there was one.
struct CallError {
    std::string text;
    std::optional<AccountError> account;
};

// A call's value or its failure.
template <class T>
class CallResult {
public:
    CallResult(T value) : v_(std::move(value)) {}
    CallResult(CallError err) : v_(std::move(err)) {}
    bool ok() const { return v_.index() == 0; }
    const T& value() const { return std::get<0>(v_); }
    T& value() { return std::get<0>(v_); }
    const CallError& error() const { return std::get<1>(v_); }

private:
    std::variant<T, CallError> v_;
};

// The service's answer: the JSON value of a 2xx status (null for a body that
// does not read, an empty one too), else the AccountError made from the body's
// `code` or `error` and `message` or `msg` ("request failed" without either).
CallResult<pv::json::Value> request_error(long status, std::string_view body);

// The string `session_id` in the middle part of an access token (base64url,
// trailing "=" ignored, a JSON object), or nothing.
std::optional<std::string> session_id(std::string_view access_token);

// A JSON integer that fits in signed 64 bits.
std::optional<std::int64_t> json_i64(const pv::json::Value* v);

}  // namespace mobile::api
