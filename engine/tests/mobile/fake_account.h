// A loopback stand-in for the maker's account service that checks each call
// the way the real one would: the headers in their order, the signed text, the
// digest of exactly the bytes sent and the Ed25519 signature against the
// host's signing key. A call that fails a check gets 401 with the reason as
// its message; one that passes gets the answer the test set for its path.
#pragma once

#include <sodium.h>

#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "common/sha256.h"
#include "mobile/key_text.h"
#include "mobile/raw_http_server.h"

namespace testing_support {

inline std::string b64url(std::string_view bytes) {
    return mobile::host::key_text(
        std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// An access token whose middle part is `payload` (JSON text) as base64url.
inline std::string token_with(std::string_view payload, std::string_view pad = "") {
    return "eyJhbGciOiJIUzI1NiJ9." + b64url(payload) + std::string(pad) + ".c2lnbmF0dXJl";
}

class FakeAccount {
public:
    static constexpr const char* kKey = "anon-key-of-the-test-project";

    FakeAccount() : server_([this](const RawRequest& r) { return answer(r); }) {}

    std::string origin() const { return server_.origin(); }
    std::vector<RawRequest> requests() const { return server_.requests(); }

    // What the checks expect of the next calls.
    void expect(std::string sign_public_key_text, std::string session_id, std::string token) {
        std::lock_guard<std::mutex> lock(mu_);
        sign_pub_ = std::move(sign_public_key_text);
        session_ = std::move(session_id);
        token_ = std::move(token);
    }

    // The answer for every request whose target starts with `prefix`.
    void answer_with(std::string prefix, RawAnswer a) {
        std::lock_guard<std::mutex> lock(mu_);
        answers_[std::move(prefix)] = std::move(a);
    }

    // Why the call failed the checks, or nothing.
    std::optional<std::string> check(const RawRequest& r) const {
        std::lock_guard<std::mutex> lock(mu_);
        const bool signed_call = r.target.starts_with("/functions/v1/");
        const std::vector<std::string> order =
            signed_call ? std::vector<std::string>{"authorization",        "apikey",
                                                   "content-type",         "x-vesmark-request-id",
                                                   "x-vesmark-request-ts", "x-vesmark-signature"}
                        : std::vector<std::string>{"authorization", "apikey", "accept"};
        std::vector<std::string> seen;
        for (const auto& [k, v] : r.headers)
            for (const std::string& name : order)
                if (k == name) seen.push_back(k);
        if (seen != order) return "headers out of order";
        if (r.header("authorization") != "Bearer " + token_) return "bad bearer";
        if (r.header("apikey") != kKey) return "bad apikey";
        if (!signed_call)
            return r.method == "GET" && r.body.empty() ? std::nullopt
                                                       : std::optional<std::string>("not a GET");
        if (r.method != "POST") return "not a POST";
        if (r.header("content-type") != "application/json") return "bad content type";
        const std::string id = r.header("x-vesmark-request-id");
        if (id.size() != 36 || id[14] != '4') return "bad request id";
        const std::string ts = r.header("x-vesmark-request-ts");
        const auto digest = pv::sha256(r.body);
        const std::string text = "vesmark-mobile/v1\n" + action_of(r.target) + "\n" + session_ + "\n" + id +
                                 "\n" + mobile::host::key_text(digest) + "\n" + ts;
        const auto pub = mobile::host::decode_key32(sign_pub_);
        const std::string sig_text = r.header("x-vesmark-signature");
        if (!pub || sig_text.size() != 86) return "bad signature text";
        // 86 characters of base64url are 64 bytes and 4 spare bits.
        std::string sig;
        std::uint32_t acc = 0;
        int bits = 0;
        for (char c : sig_text) {
            const int v = c >= 'A' && c <= 'Z'   ? c - 'A'
                          : c >= 'a' && c <= 'z' ? c - 'a' + 26
                          : c >= '0' && c <= '9' ? c - '0' + 52
                          : c == '-'             ? 62
                          : c == '_'             ? 63
                                                 : -1;
            if (v < 0) return "bad signature text";
            acc = (acc << 6) | static_cast<std::uint32_t>(v);
            bits += 6;
            if (bits >= 8) {
                bits -= 8;
                sig += static_cast<char>((acc >> bits) & 0xFF);
            }
        }
        if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.data()),
                                        reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                        pub->data()) != 0)
            return "signature does not verify";
        return std::nullopt;
    }

    static std::string action_of(const std::string& target) {
        static const std::map<std::string, std::string> actions = {
            {"/functions/v1/mobile-relay-ticket", "ticket-host"},
            {"/functions/v1/mobile-pair-create", "pair-create"},
            {"/functions/v1/mobile-pair-decide", "pair-decide"},
            {"/functions/v1/mobile-pair-finalize", "pair-finalize"},
            {"/functions/v1/mobile-device-revoke", "device-revoke"},
        };
        const auto it = actions.find(target);
        return it == actions.end() ? "?" : it->second;
    }

private:
    RawAnswer answer(const RawRequest& r) {
        if (auto why = check(r)) return {401, R"({"message":")" + *why + R"(","code":"bad_call"})"};
        std::lock_guard<std::mutex> lock(mu_);
        for (const auto& [prefix, a] : answers_)
            if (r.target.starts_with(prefix)) return a;
        return {200, "{}"};
    }

    mutable std::mutex mu_;
    std::string sign_pub_;
    std::string session_;
    std::string token_;
    std::map<std::string, RawAnswer> answers_;
    RawHttpServer server_;  // last: stops before the fields it reads go
};

}  // namespace testing_support
