// The harness's two readers of files that others may write: the manifest
// (PYRVANE_HARNESS_MANIFEST) and the token record that `vesmark-token` reads.
// A manifest read from any bytes holds only what its checks allow; a printed
// token record is one line that reads back as itself.
#include <cstdint>
#include <string>

#include "fuzz/target.h"
#include "harness/manifest.h"
#include "harness/token_file.h"

namespace fuzz {

namespace {

bool lower_or_upper_hex(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

std::string manifest_fault(std::string_view bytes) {
    const auto m = harness::parse_manifest(bytes, harness::platform_key());
    if (!m) return "";
    if (!harness::is_version_text(m->version) || !harness::is_version_text(m->node_version))
        return "a manifest version outside its characters";
    if (m->node_sha256.size() != 64) return "a digest that is not 64 digits";
    for (char c : m->node_sha256)
        if (!lower_or_upper_hex(c)) return "a digest with a non-hexadecimal digit";
    if (!m->node_url.starts_with(harness::kNodeDistPrefix)) return "an archive address off the distribution";
    return "";
}

std::string token_fault(std::string_view bytes) {
    constexpr std::uint64_t kNow = 1'700'000'000;
    const auto line = harness::token_line(bytes, kNow);
    if (!line) return "";
    if (line->empty() || line->back() != '\n' || line->find('\n') != line->size() - 1)
        return "a token record that is not one line";
    const auto again = harness::token_line(*line, kNow);
    if (again != line) return "a printed token record that does not read back as itself";
    return "";
}

}  // namespace

std::string harness_files(std::string_view bytes) {
    if (std::string fault = manifest_fault(bytes); !fault.empty()) return fault;
    return token_fault(bytes);
}

}  // namespace fuzz
