// What reaches the browser sign-in's loopback server from any local program:
// one request's text. A code is taken only from a GET (of /callback) and is 1
// to 4096 bytes; a reported error is never blank; the page shows what the
// request carried escaped, so no angle bracket of it reaches the page.
#include "account/callback_page.h"
#include "account/callback_request.h"
#include "common/utf8.h"
#include "fuzz/target.h"

namespace fuzz {

std::string desktop_sign_in_callback(std::string_view bytes) {
    if (pv::utf8_error(bytes)) return "";  // closed before it is read
    const account::CallbackRequest r = account::read_callback_request(bytes);
    using Kind = account::CallbackRequest::Kind;
    if (r.kind != Kind::Refused && !bytes.starts_with("GET /"))
        return "a callback taken from a request that is no GET";
    if (r.kind == Kind::Code && (r.value.empty() || r.value.size() > account::kLongestCode))
        return "a code of the wrong length";
    if (r.kind == Kind::Error && pv::trim_white_space(r.value).empty()) return "a blank error taken";
    if (r.kind == Kind::Error) {
        const std::string page = account::callback_page(r.value, std::nullopt);
        const std::string message = page.substr(page.rfind("margin:0\">") + 10);
        if (message.find('<') != message.rfind("</p>")) return "an unescaped angle bracket on the page";
    }
    return "";
}

}  // namespace fuzz
