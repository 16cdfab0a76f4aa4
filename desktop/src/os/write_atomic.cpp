/*
 * Creates the target's folders, then writes the bytes atomically.
 */
#include "os/write_atomic.h"

#include "common/atomic_write.h"
#include "common/folders.h"

namespace os {

pv::Status write_atomic(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path parent = target.parent_path();
    // A bare name such as "a.txt" has an empty parent, so it is refused.
    if (parent.empty()) return pv::Error("missing parent folder");
    PV_TRY(pv::make_dirs(parent));
    return pv::write_file_atomic(target, bytes);
}

}  // namespace os
