// The libFuzzer entry of one target, chosen by PV_FUZZ_TARGET at build time.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string fault =
        fuzz::PV_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!fault.empty()) {
        std::fprintf(stderr, "fuzz fault: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
