/*
 * Zeroes a secret's bytes through explicit_bzero, then empties the string.
 */
#include "common/wipe.h"

#include <string.h>

namespace pv {

void wipe(std::string& secret) {
    if (!secret.empty()) ::explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace pv
