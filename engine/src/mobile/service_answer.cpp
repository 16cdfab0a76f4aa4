/*
 * Turns the account service's raw answers into a value or a CallError, and reads the session id
 * out of an access token. Each function works only on its arguments and keeps no state.
 */
#include "mobile/service_answer.h"

#include <limits>

#include "common/base64url.h"
#include "common/json/reader.h"

namespace mobile::api {

// [SECTION] answers

std::string AccountError::text() const {
    // A code takes the place of the status in the brackets. Message "denied" with code "E42" gives
    // "denied (E42)"; with no code and status 403 it gives "denied (403)".
    return message + " (" + (code ? *code : std::to_string(status)) + ")";
}

CallResult<pv::json::Value> request_error(long status, std::string_view body) {
    auto parsed = pv::json::parse(body);
    // A body that does not parse, an empty one included, becomes a null Value, so a 2xx answer
    // with an unreadable body still succeeds with null.
    pv::json::Value value = parsed.ok() ? std::move(*parsed) : pv::json::Value();
    if (status >= 200 && status <= 299) return value;
    auto text_member = [&](std::string_view key) -> const std::string* {
        if (!value.is_object()) return nullptr;
        const pv::json::Value* m = value.find(key);
        return m && m->is_string() ? &m->as_string() : nullptr;
    };
    AccountError e;
    e.status = static_cast<std::uint16_t>(status);
    if (const std::string* c = text_member("code"))
        e.code = *c;
    else if (const std::string* c = text_member("error"))
        e.code = *c;
    if (const std::string* m = text_member("message"))
        e.message = *m;
    else if (const std::string* m = text_member("msg"))
        e.message = *m;
    else
        e.message = "request failed";
    return CallError{e.text(), std::move(e)};
}

std::optional<std::int64_t> json_i64(const pv::json::Value* v) {
    if (!v || !v->is_number()) return std::nullopt;
    // Both integer kinds are accepted. An unsigned value above the int64 maximum, such as 2^63,
    // and any other number kind give nothing.
    if (v->num_kind() == pv::json::NumKind::I64) return v->as_i64();
    if (v->num_kind() == pv::json::NumKind::U64 &&
        v->as_u64() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(v->as_u64());
    return std::nullopt;
}

// [SECTION] the access token

std::optional<std::string> session_id(std::string_view token) {
    const std::size_t dot = token.find('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string_view middle = token.substr(dot + 1);
    // Only the text between the first and second dot is kept. With no second dot, find gives npos
    // and substr keeps the rest.
    middle = middle.substr(0, middle.find('.'));
    while (middle.ends_with('=')) middle.remove_suffix(1);
    const auto bytes = pv::base64url_decode(middle);
    if (!bytes) return std::nullopt;
    auto value = pv::json::parse(*bytes);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    const pv::json::Value* id = value->find("session_id");
    if (!id || !id->is_string()) return std::nullopt;
    return id->as_string();
}

}  // namespace mobile::api
