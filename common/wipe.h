// Clearing secrets (passwords, tokens, keys) from memory before their buffer
// is dropped or reused, in a way the optimiser may not remove.
//
// Pure function, safe from any thread.
#pragma once

#include <string>

namespace pv {

// Overwrites the text's bytes with zeros, then empties it.
void wipe(std::string& secret);

}  // namespace pv
