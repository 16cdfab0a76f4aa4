#include "mobile/binding.h"

#include <algorithm>
#include <cstring>

#include "mobile/byte_order.h"
#include "mobile/uuid_text.h"

namespace mobile::host {

namespace {

constexpr char kLabel[] = "vesmark-remote/1";
static_assert(sizeof kLabel - 1 == 16);

}  // namespace

pv::Result<std::array<std::uint8_t, kBindingBytes>> binding_input(std::string_view host_id,
                                                                  std::string_view phone_id,
                                                                  std::uint64_t session) {
    const UuidBytes host = PV_TRY(canonical_uuid(host_id));
    const UuidBytes phone = PV_TRY(canonical_uuid(phone_id));
    std::array<std::uint8_t, kBindingBytes> out{};
    std::memcpy(out.data(), kLabel, 16);
    std::copy(host.begin(), host.end(), out.begin() + 16);
    std::copy(phone.begin(), phone.end(), out.begin() + 32);
    put_be64(out.data() + 48, session);
    return out;
}

bool keys_equal(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b) {
    if (a.size() != 32 || b.size() != 32) return false;
    // No branch and no early exit depends on a byte: the differences and the
    // bits of `a` are gathered first and judged once.
    unsigned diff = 0;
    unsigned any = 0;
    for (std::size_t i = 0; i < 32; ++i) {
        diff |= static_cast<unsigned>(a[i] ^ b[i]);
        any |= a[i];
    }
    // 1 when diff is 0, and 1 when any is not 0, without comparing.
    const unsigned same = 1u & ((diff - 1u) >> 8);
    const unsigned nonzero = 1u & ~((any - 1u) >> 8);
    return (same & nonzero) != 0;
}

}  // namespace mobile::host
