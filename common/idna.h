// Domain names to their ASCII form, as web addresses need them: Unicode IDNA
// compatibility processing (UTS #46) without the hyphen and DNS length rules
// and with the joiner and bidi rules, non-transitional (so "ß" stays "ß" and
// is encoded, not mapped to "ss").
//
// Thread-safe: the converter is built once and only read afterwards.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pv {

// The ASCII form of a domain given as UTF-8 (ill-formed bytes count as
// disallowed): mapped, normalised, lower-cased and with each non-ASCII label
// as "xn--" Punycode. An ASCII name without "xn--" labels is only lower-cased.
// None when a label breaks a rule or the result is empty. Characters that a
// web address forbids in a host are not checked here.
std::optional<std::string> domain_to_ascii(std::string_view domain);

}  // namespace pv
