/*
 * Builds the PKCE pieces of the browser sign-in. make_code_verifier draws bytes through a
 * RandomFill, code_challenge hashes the verifier, and authorize_address puts the challenge into
 * the sign-in address.
 */
#include "account/pkce.h"

#include <sys/random.h>

#include <cerrno>

#include "account/callback_request.h"
#include "account/form_query.h"
#include "common/base64url.h"
#include "common/sha256.h"

namespace account {

pv::Status system_random(std::span<std::uint8_t> out) {
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked for, or be interrupted; both cases loop for the
    // rest, and only another error ends the loop.
    while (got < out.size()) {
        const ssize_t n = ::getrandom(out.data() + got, out.size() - got, 0);
        if (n > 0) {
            got += static_cast<std::size_t>(n);
        } else if (n < 0 && errno != EINTR) {
            return pv::Error::from_errno("the system's random source failed");
        }
    }
    return pv::ok();
}

pv::Result<std::string> make_code_verifier(const RandomFill& fill) {
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (int i = 0; i < 2; ++i) {
        std::uint8_t b[16];
        PV_TRY(fill(std::span<std::uint8_t>(b)));
        // These two lines fix hex digits 12 and 16 (counting from 0) of each 32-digit half: the
        // first is always '4', and the second is one of 8, 9, a or b.
        b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40);  // version 4
        b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
        for (std::uint8_t c : b) {
            out += kHex[c >> 4];
            out += kHex[c & 0x0F];
        }
    }
    return out;
}

std::string code_challenge(std::string_view verifier) {
    const pv::Sha256Digest digest = pv::sha256(verifier);
    return pv::base64url_encode(std::span<const std::uint8_t>(digest));
}

std::string authorize_address(std::string_view auth_base, std::string_view provider,
                              std::string_view challenge) {
    return std::string(auth_base) + "/authorize?provider=" + form_encode(provider) +
           "&redirect_to=" + form_encode(kRedirectAddress) + "&code_challenge=" + form_encode(challenge) +
           "&code_challenge_method=s256";
}

}  // namespace account
