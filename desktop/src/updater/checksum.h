// The check of a download against its published SHA-256 digest (OpenSSL).
//
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

namespace updater {

// The SHA-256 of the bytes as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Checks the bytes against the first word of the checksum text (a bare
// digest, or "<digest>  <file name>" as checksum tools write it), in either
// case. Failures: "missing checksum" (no word), "invalid checksum" (not 64
// hexadecimal digits), "release checksum does not match; nothing installed".
pv::Status verify_sha256(std::string_view bytes, std::string_view checksum_text);

}  // namespace updater
