/*
 * Supplies the building blocks of the core's identity check. hmac_sha256 builds HMAC on top of
 * pv::sha256. The base64url pair converts between raw bytes and pv's encoder and decoder.
 * random_bytes fills a buffer from getrandom.
 */
#include "vesmark_link/core_proof.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

#include "common/base64url.h"

namespace vesmark_link {

namespace {

constexpr std::size_t kBlock = 64;  // SHA-256's block size

}  // namespace

pv::Sha256Digest hmac_sha256(std::string_view key, std::string_view message) {
    std::string k(key);
    // A key longer than one 64-byte block is replaced by its 32-byte digest. Every key is then
    // zero-padded to 64 bytes.
    if (k.size() > kBlock) {
        const pv::Sha256Digest d = pv::sha256(k);
        k.assign(d.begin(), d.end());
    }
    k.resize(kBlock, '\0');
    std::string inner(kBlock, '\0'), outer(kBlock, '\0');
    for (std::size_t i = 0; i < kBlock; ++i) {
        // These are the HMAC inner and outer pad bytes, XORed into the padded key.
        inner[i] = static_cast<char>(k[i] ^ 0x36);
        outer[i] = static_cast<char>(k[i] ^ 0x5c);
    }
    inner.append(message);
    // The inner hash covers pad plus message. The outer hash covers the other pad plus that
    // 32-byte digest.
    const pv::Sha256Digest inner_digest = pv::sha256(inner);
    outer.append(inner_digest.begin(), inner_digest.end());
    return pv::sha256(outer);
}

std::string base64url_encode(const std::uint8_t* data, std::size_t size) {
    return pv::base64url_encode(std::span(data, size));
}

std::optional<std::vector<std::uint8_t>> base64url_decode(std::string_view text) {
    auto bytes = pv::base64url_decode(text);
    if (!bytes) return std::nullopt;
    return std::vector<std::uint8_t>(bytes->begin(), bytes->end());
}

pv::Result<std::vector<std::uint8_t>> random_bytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    std::size_t got = 0;
    // getrandom may return fewer bytes than asked, so the loop keeps going until `n` are filled.
    // EINTR is retried, and any other error is returned.
    while (got < n) {
        const ssize_t r = ::getrandom(out.data() + got, n - got, 0);
        if (r < 0) {
            if (errno == EINTR) continue;
            return pv::Error(std::strerror(errno));
        }
        got += static_cast<std::size_t>(r);
    }
    return out;
}

}  // namespace vesmark_link
