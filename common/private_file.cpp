/*
 * Both writers make the parent folder first and then replace the file atomically with mode 0600.
 * They differ only in how the folder is handled: checked by ensure_private_dir, or just created by
 * make_dirs.
 */
#include "common/private_file.h"

#include "common/atomic_write.h"
#include "common/folders.h"

namespace pv {

Status write_private_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path dir = target.parent_path();
    // A bare file name has an empty parent, so no folder step runs.
    if (!dir.empty()) PV_TRY(ensure_private_dir(dir));
    return write_file_atomic(target, bytes, FileMode::private_file);
}

Status write_program_file(const std::filesystem::path& target, std::string_view bytes) {
    std::filesystem::path dir = target.parent_path();
    if (!dir.empty()) PV_TRY(make_dirs(dir));
    return write_file_atomic(target, bytes, FileMode::private_file);
}

}  // namespace pv
