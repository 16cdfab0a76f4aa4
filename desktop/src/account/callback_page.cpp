/*
 * Builds what the loopback server sends the browser: a small HTML page saying the sign-in finished
 * or why it did not, wrapped in a complete HTTP/1.1 answer. The title and message are
 * HTML-escaped, while the logo's data address is placed in the image's source as given.
 */
#include "account/callback_page.h"

#include "common/utf8.h"

namespace account {

// One pass, character by character, so the "&" of an entity it writes is never escaped again:
// "a<b" becomes "a&lt;b", not "a&amp;lt;b". The reserve is only a lower bound, since each escape
// lengthens the text.
std::string escape_html(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// With an error, the message is the trimmed error followed by the fixed sentence; without one, the
// page shows the ready message.
std::string callback_page(const std::optional<std::string>& error, const std::optional<std::string>& logo) {
    const std::string title = error ? "Sign-in didn't finish" : "You're signed in to Vesmark Pyrvane";
    const std::string message =
        error ? std::string(pv::trim_white_space(*error)) + " Go back to Pyrvane and try again."
              : "Pyrvane is ready. You can close this tab.";
    std::string logo_element;
    if (logo) {
        logo_element = "\n<img src=\"" + *logo +
                       "\" width=\"88\" height=\"88\" alt=\"\" "
                       "style=\"filter:drop-shadow(0 0 24px rgba(240,180,80,.45))\">";
    }
    return "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" "
           "content=\"width=device-width,initial-scale=1\">\n"
           "<title>Vesmark Pyrvane</title>\n"
           "<body style=\"font:16px -apple-system,BlinkMacSystemFont,'Segoe "
           "UI',system-ui,Ubuntu,Cantarell,sans-serif;background:#141414;color:#f3efe6;display:grid;place-"
           "items:"
           "center;min-height:100vh;margin:0\">\n"
           "<main style=\"text-align:center;max-width:420px;padding:24px\">" +
           logo_element +
           "\n"
           "<h1 style=\"font-size:22px;margin:18px 0 8px\">" +
           escape_html(title) +
           "</h1>\n"
           "<p style=\"color:#a8a29a;line-height:1.5;margin:0\">" +
           escape_html(message) + "</p></main></body>\n";
}

// Content-Length counts the body's bytes, not its characters, so UTF-8 text is measured correctly.
// "Connection: close" tells the browser not to reuse the connection.
std::string http_answer(std::string_view status, std::string_view body) {
    std::string out =
        "HTTP/1.1 " + std::string(status) +
        "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(body.size()) +
        "\r\nConnection: close\r\n\r\n";
    out += body;
    return out;
}

}  // namespace account
