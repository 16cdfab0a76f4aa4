// The browser sign-in's pure parts: the form encoding, the reading of a
// callback request, the page and the HTTP answer, and the PKCE values.
#include <gtest/gtest.h>

#include "account/callback_page.h"
#include "account/callback_request.h"
#include "account/form_query.h"
#include "account/pkce.h"
#include "common/base64url.h"
#include "common/sha256.h"

namespace {

using account::CallbackRequest;
using Kind = CallbackRequest::Kind;

// Each case feeds one raw request to read_callback_request and checks its kind and its value; the
// table expects an empty value for every refused case, so a refusal carries nothing from the
// request.
TEST(CallbackRequest, Reading) {
    // 4096 bytes is the longest code accepted; the 4097-byte case appends one more 'c' to this
    // string and is refused.
    const std::string long_code(4096, 'c');
    struct Case {
        const char* name;
        std::string text;
        Kind kind;
        std::string value;
    };
    // The cases fix the order of the checks: method and exact path come first, so lower-case get,
    // a trailing slash, an absolute target or a host-style target are refused. After that an error
    // key wins over duplicate codes, and a blank error_description falls back to error, which is
    // kept untrimmed.
    const Case cases[] = {
        {"code", "GET /callback?code=abc HTTP/1.1\r\nHost: localhost\r\n\r\n", Kind::Code, "abc"},
        {"LF only", "GET /callback?code=abc HTTP/1.1\nHost: localhost\n\n", Kind::Code, "abc"},
        {"no line end", "GET /callback?code=abc", Kind::Code, "abc"},
        {"form-decoded code", "GET /callback?code=a%2Bb+c HTTP/1.1\r\n", Kind::Code, "a+b c"},
        {"code beside other keys", "GET /callback?state=x&code=abc&x HTTP/1.1\r\n", Kind::Code, "abc"},
        {"4096-byte code", "GET /callback?code=" + long_code + " HTTP/1.1\r\n", Kind::Code, long_code},
        {"4097-byte code", "GET /callback?code=" + long_code + "c HTTP/1.1\r\n", Kind::Refused, ""},
        {"two codes", "GET /callback?code=a&code=b HTTP/1.1\r\n", Kind::Refused, ""},
        {"empty code", "GET /callback?code= HTTP/1.1\r\n", Kind::Refused, ""},
        {"error and description",
         "GET /callback?error=access_denied&error_description=User+cancelled HTTP/1.1\r\n", Kind::Error,
         "User cancelled"},
        {"error only", "GET /callback?error=access_denied HTTP/1.1\r\n", Kind::Error, "access_denied"},
        {"blank description falls back", "GET /callback?error_description=%20%20&error=denied HTTP/1.1\r\n",
         Kind::Error, "denied"},
        {"untrimmed", "GET /callback?error=+x+ HTTP/1.1\r\n", Kind::Error, " x "},
        {"both blank", "GET /callback?error=%20%20&error_description= HTTP/1.1\r\n", Kind::Refused, ""},
        {"two codes and an error", "GET /callback?code=a&code=b&error=e HTTP/1.1\r\n", Kind::Error, "e"},
        {"favicon", "GET /favicon.ico HTTP/1.1\r\n", Kind::Refused, ""},
        {"POST", "POST /callback?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
        {"HEAD", "HEAD /callback?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
        {"lower-case get", "get /callback?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
        {"trailing slash", "GET /callback/?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
        {"absolute target", "GET http://localhost:54547/callback?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
        {"empty target", "GET  HTTP/1.1\r\n", Kind::Refused, ""},
        {"short", "GET", Kind::Refused, ""},
        {"nothing", "", Kind::Refused, ""},
        {"garbage", "\x01\x02 hello", Kind::Refused, ""},
        {"host in target", "GET //evil.example/callback?code=abc HTTP/1.1\r\n", Kind::Refused, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The request line may end in CR LF, in LF alone or not at all, and the cases expect the
        // same result with or without headers after it.
        auto r = account::read_callback_request(c.text);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.value, c.value);
    }
}

// The page is compared byte for byte, so any change to its markup or style must be made here too.
TEST(CallbackPage, ByteForByte) {
    const std::string head =
        "<!doctype html><meta charset=\"utf-8\"><meta name=\"viewport\" "
        "content=\"width=device-width,initial-scale=1\">\n<title>Vesmark Pyrvane</title>\n<body "
        "style=\"font:16px -apple-system,BlinkMacSystemFont,'Segoe "
        "UI',system-ui,Ubuntu,Cantarell,sans-serif;background:#141414;color:#f3efe6;display:grid;place-items:"
        "center;"
        "min-height:100vh;margin:0\">\n<main style=\"text-align:center;max-width:420px;padding:24px\">";
    // With no error and no logo, the page reports success and has no img element.
    EXPECT_EQ(account::callback_page(std::nullopt, std::nullopt),
              head +
                  "\n<h1 style=\"font-size:22px;margin:18px 0 8px\">You&#39;re signed in to Vesmark "
                  "Pyrvane</h1>\n<p style=\"color:#a8a29a;line-height:1.5;margin:0\">Pyrvane is ready. You "
                  "can close "
                  "this tab.</p></main></body>\n");
    // The message's leading space and trailing newline do not reach the page, its markup is
    // escaped, and the logo becomes an 88 by 88 img.
    EXPECT_EQ(
        account::callback_page(std::string(" <script>alert('x&y')</script>\n"),
                               std::string("data:image/png;base64,QQ==")),
        head +
            "\n<img src=\"data:image/png;base64,QQ==\" width=\"88\" height=\"88\" alt=\"\" "
            "style=\"filter:drop-shadow(0 0 24px rgba(240,180,80,.45))\">\n<h1 "
            "style=\"font-size:22px;margin:18px "
            "0 8px\">Sign-in didn&#39;t finish</h1>\n<p style=\"color:#a8a29a;line-height:1.5;margin:0\">"
            "&lt;script&gt;alert(&#39;x&amp;y&#39;)&lt;/script&gt; Go back to Pyrvane and try "
            "again.</p></main></body>\n");
    // Exactly these five characters are escaped; the other letters pass through unchanged.
    EXPECT_EQ(account::escape_html("a&<>\"'b"), "a&amp;&lt;&gt;&quot;&#39;b");
}

TEST(CallbackPage, AnswerCountsBytes) {
    // Content-Length counts bytes, not characters: "\xC3\xA4x" is two UTF-8 bytes for one letter
    // plus x, so the length is 3.
    EXPECT_EQ(account::http_answer("400 Bad Request", "\xC3\xA4x"),
              "HTTP/1.1 400 Bad Request\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 3\r\n"
              "Connection: close\r\n\r\n\xC3\xA4x");
}

TEST(FormQuery, EncodeAndDecode) {
    // ':' and '/' become %3A and %2F, which gives the redirect_to value seen in the authorize
    // address.
    EXPECT_EQ(account::form_encode("http://localhost:54547/callback"),
              "http%3A%2F%2Flocalhost%3A54547%2Fcallback");
    // A space becomes '+', and '*', '-', '.' and '_' stay as they are. '~' is escaped to %7E, and
    // each byte of a multi-byte letter is escaped on its own.
    EXPECT_EQ(account::form_encode("a b*-._~\xC3\xA4"), "a+b*-._%7E%C3%A4");
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // An empty pair between "&&" is dropped, a bare key gets an empty value, and an empty key is
    // kept. A malformed escape such as %zz or a trailing %4 passes through as text.
    EXPECT_EQ(account::form_decode("a=1&&b&c=x%3Dy+z&=v&d=%zz%4"),
              (Pairs{{"a", "1"}, {"b", ""}, {"c", "x=y z"}, {"", "v"}, {"d", "%zz%4"}}));
    // A decoded byte that is not valid UTF-8 becomes the Unicode replacement character, the three
    // bytes EF BF BD.
    EXPECT_EQ(account::form_decode("x=%FF"), (Pairs{{"x", "\xEF\xBF\xBD"}}));
}

TEST(Pkce, VerifierChallengeAndAddress) {
    auto v = account::make_code_verifier(account::system_random);
    ASSERT_TRUE(v.ok());
    // The 64 hex digits form two halves of 32, so index 12 and index 44 (12 + 32) are the same
    // place in each half.
    ASSERT_EQ(v->size(), 64u);
    EXPECT_EQ(v->find_first_not_of("0123456789abcdef"), std::string::npos);
    EXPECT_EQ((*v)[12], '4');  // version 4, in each half
    EXPECT_EQ((*v)[44], '4');
    auto other = account::make_code_verifier(account::system_random);
    // A second verifier from the system source must differ from the first.
    EXPECT_NE(*v, *other);

    // RFC 7636's example verifier and challenge.
    EXPECT_EQ(account::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");

    // authorize_address appends /authorize to the base, passes the challenge through unchanged,
    // names the method s256 and redirects to the fixed callback port.
    EXPECT_EQ(
        account::authorize_address("https://a.example/auth/v1", "google", "CH-_"),
        "https://a.example/auth/v1/authorize?provider=google&redirect_to=http%3A%2F%2Flocalhost%3A54547%"
        "2Fcallback&code_challenge=CH-_&code_challenge_method=s256");

    // When the random source fails, make_code_verifier returns that error, and its full text
    // appends the errno message.
    auto failing = account::make_code_verifier([](std::span<std::uint8_t>) -> pv::Status {
        return pv::Error::from_errno("the system's random source failed", ENOSYS);
    });
    ASSERT_FALSE(failing.ok());
    EXPECT_EQ(failing.error().full_text(), "the system's random source failed: Function not implemented");
}

}  // namespace
