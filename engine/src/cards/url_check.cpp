/*
 * Checks a hand-off address: parses the trimmed text, tests scheme, host, credentials and length,
 * and returns the normalised href.
 */
#include "cards/url_check.h"

#include "cards/limits.h"
#include "cards/text_checks.h"
#include "common/web_url.h"

namespace cards {

pv::Result<std::string> check_url(model::HandOffReason reason, std::string_view text) {
    const std::optional<pv::WebUrl> url = pv::parse_web_url(trim_white_space(text));
    if (!url) return pv::Error("url isn't a web address");

    // Only sign-in requires https; every other reason also accepts http.
    const bool https_only = reason == model::HandOffReason::SignIn;
    const bool scheme_ok = url->scheme == "https" || (!https_only && url->scheme == "http");
    if (!scheme_ok || !url->host || url->host->empty()) {
        return pv::Error(https_only ? "url must be an https web address"
                                    : "url must be an http or https web address");
    }
    if (!url->username.empty() || url->password_marked) {
        return pv::Error("url can't contain a user name or password");
    }
    std::string href = url->href();
    // Length is counted on the normalised href, not on the text given.
    if (count_chars(href) > limits::kMaxUrlChars) return pv::Error("url is too long");
    return href;
}

}  // namespace cards
