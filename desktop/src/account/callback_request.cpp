/*
 * Decides what one request to the loopback server means. It takes the request line, requires a GET
 * whose target's path is exactly "/callback", then looks for a single code, or else an error
 * description or error.
 */
#include "account/callback_request.h"

#include <optional>

#include "account/form_query.h"
#include "common/web_url.h"

namespace account {
namespace {

std::string_view request_line(std::string_view text) {
    std::string_view line = text.substr(0, text.find('\n'));
    // A carriage return is dropped only when a line feed followed it, so a request with no line
    // feed keeps its final "\r".
    if (line.ends_with('\r') && line.size() < text.size()) line.remove_suffix(1);
    return line;
}

// The callback address the target names, when its path is "/callback".
std::optional<pv::WebUrl> callback_url(std::string_view target) {
    if (target.empty() || target.front() != '/') return std::nullopt;
    // The target is only a path and query, so the loopback origin is put in front to make an
    // absolute address for the parser.
    auto url = pv::parse_web_url(std::string(kTargetPrefix) + std::string(target));
    if (!url || url->opaque_path || url->path.size() != 1 || url->path[0] != "callback") return std::nullopt;
    return url;
}

}  // namespace

CallbackRequest read_callback_request(std::string_view text) {
    const std::string_view line = request_line(text);
    if (line.size() < 4 || !line.starts_with("GET ")) return {};
    std::string_view target = line.substr(4);
    // The target ends at the first space; with no space, it runs to the end of the line.
    target = target.substr(0, target.find(' '));
    const auto url = callback_url(target);
    if (!url) return {};
    std::optional<std::string> code;
    int codes = 0;
    if (url->query) {
        for (auto& [name, value] : form_decode(*url->query)) {
            if (name != "code") continue;
            ++codes;
            code = std::move(value);
        }
    }
    // A repeated code counts as no code: "?code=a&code=b" gives 2 codes and falls through to the
    // error checks, or else is refused.
    if (codes == 1 && !code->empty() && code->size() <= kLongestCode)
        return {CallbackRequest::Kind::Code, std::move(*code)};
    auto error = query_param(*url, "error_description");
    if (!error) error = query_param(*url, "error");
    if (error) return {CallbackRequest::Kind::Error, std::move(*error)};
    return {};
}

}  // namespace account
