// Fresh random version 4 UUIDs, for names that two writers must never share
// (temporary files, retired program copies).
#pragma once

#include <string>

namespace pv {

// The 32 lower-case hexadecimal digits of a random version 4 UUID, without
// hyphens. Never fails: should the kernel's random source be missing, the
// clock, the process id and a counter stand in for it.
std::string random_uuid_hex();

}  // namespace pv
