/*
 * Converts domain names to ASCII through ICU's UTS #46 converter, which is built once on first
 * use. Names already in plain ASCII take a shortcut that only lower-cases them. Anything with a
 * non-ASCII byte or an xn-- label goes to ICU. Its result is accepted only when ICU reports no
 * error outside the ignored set and a non-empty name.
 */
#include "common/idna.h"

#include <unicode/uidna.h>

#include <climits>
#include <cstdint>
#include <string>

namespace pv {
namespace {

// Rules that web addresses leave out: the hyphen positions and the DNS
// lengths of labels and names.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_HYPHEN_3_4 | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_EMPTY_LABEL |
                                         UIDNA_ERROR_LABEL_TOO_LONG | UIDNA_ERROR_DOMAIN_NAME_TOO_LONG;

// The process's one converter, or null when it could not be built.
const UIDNA* converter() {
    // A function-local static is initialised once even when threads race to the first call.
    static const UIDNA* const idna = [] {
        UErrorCode status = U_ZERO_ERROR;
        UIDNA* made = uidna_openUTS46(
            UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII, &status);
        return U_SUCCESS(status) ? made : nullptr;
    }();
    return idna;
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// An ASCII name none of whose labels starts with "xn--" (any case) needs no
// Unicode processing.
bool is_plain_ascii(std::string_view domain) {
    bool label_start = true;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        const auto c = static_cast<unsigned char>(domain[i]);
        if (c >= 0x80) return false;
        // The size check keeps all four reads inside the name, so a trailing "xn" is read safely.
        if (label_start && domain.size() - i >= 4 && ascii_lower(domain[i]) == 'x' &&
            ascii_lower(domain[i + 1]) == 'n' && domain[i + 2] == '-' && domain[i + 3] == '-') {
            return false;
        }
        // The character after a dot starts a label: "a.XN--b" fails at index 2.
        label_start = c == '.';
    }
    return true;
}

}  // namespace

std::optional<std::string> domain_to_ascii(std::string_view domain) {
    if (is_plain_ascii(domain)) {
        std::string out(domain);
        for (char& c : out) c = ascii_lower(c);
        if (out.empty()) return std::nullopt;
        return out;
    }
    const UIDNA* idna = converter();
    // The limit keeps size * 4 within int for ICU's length arguments.
    if (!idna || domain.size() > INT_MAX / 4) return std::nullopt;

    // Four bytes for each input byte plus 64 usually suffice; otherwise ICU reports the length it
    // needs and the second attempt uses that plus one spare byte.
    std::string out(domain.size() * 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        UErrorCode status = U_ZERO_ERROR;
        UIDNAInfo info = UIDNA_INFO_INITIALIZER;
        const int length = uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int>(domain.size()),
                                                  out.data(), static_cast<int>(out.size()), &info, &status);
        if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
            out.assign(static_cast<std::size_t>(length) + 1, '\0');
            continue;
        }
        // A name whose only faults are the ignored hyphen, empty-label or length rules still
        // succeeds.
        if (U_FAILURE(status) || (info.errors & ~kIgnoredErrors) != 0 || length <= 0) return std::nullopt;
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    return std::nullopt;
}

}  // namespace pv
