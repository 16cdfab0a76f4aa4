// What the maker's services send back to the phone link: any bytes as an
// account-service answer of a success and of a refusal status, as an access
// token, as a device-registry row, and as a push reply. The readers must
// answer every input; an AccountError's text must end with its code or status
// in parentheses, and dead tokens must be tokens of the batch, in its order.
#include <string>
#include <string_view>
#include <vector>

#include "common/json/reader.h"
#include "fuzz/target.h"
#include "mobile/push_messages.h"
#include "mobile/registry_row.h"
#include "mobile/service_answer.h"

namespace fuzz {

std::string account_answers(std::string_view bytes) {
    for (const long status : {200L, 400L, 502L}) {
        const auto r = mobile::api::request_error(status, bytes);
        if (r.ok() != (status == 200)) return "a status read as the wrong kind of answer";
        if (r.ok()) continue;
        if (!r.error().account) return "a refusal without its AccountError";
        const auto& e = *r.error().account;
        if (e.status != status) return "a refusal with the wrong status";
        const std::string tail = " (" + (e.code ? *e.code : std::to_string(status)) + ")";
        if (!r.error().text.ends_with(tail) || r.error().text != e.message + tail)
            return "a refusal text out of form";
    }
    if (mobile::api::session_id(bytes) && bytes.find('.') == std::string_view::npos)
        return "a session id from a token without a dot";

    auto value = pv::json::parse(bytes);
    if (!value.ok()) return "";
    if (auto row = mobile::api::registry_row(*value, "bind")) {
        if (row->bind != "bind") return "a row read with another bind";
        if (row->from_intent || row->intent_id || row->state_version) return "a device row read as an intent";
    }
    (void)mobile::api::json_i64(&*value);
    const std::vector<std::string> tokens = {"a", "b", "a", "c"};
    const auto dead = mobile::push::read_push_tickets(tokens, *value);
    if (dead.size() > tokens.size()) return "more dead tokens than messages";
    std::size_t at = 0;
    for (const std::string& t : dead) {
        while (at < tokens.size() && tokens[at] != t) ++at;
        if (at == tokens.size()) return "a dead token out of the batch or its order";
        ++at;
    }
    return "";
}

}  // namespace fuzz
