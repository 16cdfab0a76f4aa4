/*
 * Computes SHA-256 through OpenSSL's EVP interface and checks a download against a checksum text.
 * verify_sha256 takes the first word with first_word and requires exactly 64 hex digits. It then
 * compares them, case-insensitively, with the lower-case digits from sha256_hex.
 */
#include "updater/checksum.h"

#include <openssl/evp.h>

#include <memory>

#include "common/utf8.h"

namespace updater {
namespace {

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The first run of characters between Unicode white space.
std::string_view first_word(std::string_view text) {
    std::size_t pos = 0;
    std::size_t start = std::string_view::npos;
    while (pos < text.size()) {
        pv::Utf8Char c = pv::decode_utf8_at(text, pos);
        // Invalid code points count as non-blank, so stray bytes stay in the word and later fail
        // the hex check. Example: "  ABC  file" gives "ABC".
        bool blank = c.code != pv::kInvalidCodePoint && pv::is_white_space(c.code);
        if (start == std::string_view::npos && !blank) start = pos;
        if (start != std::string_view::npos && blank) return text.substr(start, pos - start);
        pos += c.size;
    }
    return start == std::string_view::npos ? std::string_view() : text.substr(start);
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // A broken invariant: the library's SHA-256 is always there.
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1 ||
        EVP_DigestUpdate(ctx.get(), bytes.data(), bytes.size()) != 1 ||
        EVP_DigestFinal_ex(ctx.get(), digest, &length) != 1) {
        // The function has no error result, so a failed digest stops the process instead of
        // returning a wrong value.
        std::abort();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        // High nibble first, then low: byte 0xA7 becomes "a7".
        out += kHex[digest[i] >> 4];
        out += kHex[digest[i] & 0xF];
    }
    return out;
}

pv::Status verify_sha256(std::string_view bytes, std::string_view checksum_text) {
    std::string_view word = first_word(checksum_text);
    if (word.empty()) return pv::Error("missing checksum");
    if (word.size() != 64) return pv::Error("invalid checksum");
    for (char c : word)
        if (!is_hex(c)) return pv::Error("invalid checksum");
    std::string actual = sha256_hex(bytes);
    // Only the given word is lower-cased; sha256_hex already returns lower case.
    for (std::size_t i = 0; i < 64; ++i)
        if (lower(word[i]) != actual[i])
            return pv::Error("release checksum does not match; nothing installed");
    return pv::ok();
}

}  // namespace updater
