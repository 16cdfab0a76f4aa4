#include "common/private_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "common/atomic_write.h"
#include "common/folders.h"

namespace pv {

namespace {

constexpr mode_t kPrivateMode = 0600;

// Narrows a regular file at `path` to 0600; a missing file is fine.
Status narrow_mode(const std::filesystem::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT) return ok();
        int err = errno;
        return Error::from_errno("cannot make \"" + path.string() + "\" private", err);
    }
    if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) == kPrivateMode) return ok();
    if (::chmod(path.c_str(), kPrivateMode) != 0) {
        int err = errno;
        return Error::from_errno("cannot make \"" + path.string() + "\" private", err);
    }
    return ok();
}

}  // namespace

Status write_private_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path dir = target.parent_path();
    if (!dir.empty()) PV_TRY(ensure_private_dir(dir));
    // Before: the new text never sits in a file others may read. After: a link
    // at the path was replaced by a file that took its target's mode.
    PV_TRY(narrow_mode(target));
    PV_TRY(write_file_atomic(target, bytes));
    return narrow_mode(target);
}

}  // namespace pv
