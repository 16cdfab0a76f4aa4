#include "common/atomic_write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "common/random_uuid.h"
#include "common/write_all.h"

namespace pv {

namespace fs = std::filesystem;

namespace {

constexpr mode_t kNewFileMode = 0600;                    // new files are private to the user
constexpr std::size_t kMaxNameBytes = 255;               // longest file name of the usual file systems
constexpr std::size_t kTempNameExtra = 1 + 1 + 32 + 12;  // ".", ".", the hex digits, ".pyrvane-tmp"
constexpr std::size_t kTempStemBytes =
    kMaxNameBytes - kTempNameExtra;  // target name bytes kept in the temporary name

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is not one.
std::size_t utf8_sequence_length(std::string_view s) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(0);
    if (b0 < 0x80) return 1;
    std::size_t len = 0;
    unsigned char lo = 0x80, hi = 0xBF;  // allowed range of the second byte
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        if (b0 == 0xE0) lo = 0xA0;  // no overlong forms
        if (b0 == 0xED) hi = 0x9F;  // no surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        if (b0 == 0xF0) lo = 0x90;
        if (b0 == 0xF4) hi = 0x8F;  // nothing past U+10FFFF
    } else {
        return 0;
    }
    if (s.size() < len) return 0;
    if (byte(1) < lo || byte(1) > hi) return 0;
    for (std::size_t i = 2; i < len; ++i)
        if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
    return len;
}

// The file name as text: each byte that does not start valid UTF-8 becomes U+FFFD.
std::string name_as_text(std::string_view raw) {
    std::string out;
    out.reserve(raw.size());
    while (!raw.empty()) {
        std::size_t n = utf8_sequence_length(raw);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            n = 1;
        } else {
            out.append(raw.substr(0, n));
        }
        raw.remove_prefix(n);
    }
    return out;
}

Error bare_errno(int err) {
    Error e(std::strerror(err));
    e.sys_errno = err;
    return e;
}

// The mode the new file takes: that of a regular file it replaces when asked
// to keep it, else 0600. The final name is looked at without following a link:
// a link planted there is replaced by a private file and its target is left
// alone, mode and all.
mode_t new_file_mode(const fs::path& target, FileMode mode) {
    if (mode == FileMode::private_file) return kNewFileMode;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
    return kNewFileMode;
}

// Flushes the folder so that the rename outlives a crash; best effort.
void sync_folder(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// Writes, sets the mode, flushes and renames; the caller removes the
// temporary file when this fails.
Status fill_and_rename(int fd, const fs::path& tmp, const fs::path& target, std::string_view bytes,
                       FileMode mode) {
    if (int err = write_all(fd, bytes); err != 0) return Error::from_errno("writing " + quoted(tmp), err);
    if (::fchmod(fd, new_file_mode(target, mode)) != 0) {
        int err = errno;
        return Error::from_errno("copying permissions of " + quoted(target), err);
    }
    if (::fsync(fd) != 0) return bare_errno(errno);
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int err = errno;
        return Error::from_errno("replacing " + quoted(target), err);
    }
    sync_folder(target.parent_path());
    return ok();
}

}  // namespace

Status write_file_atomic(const fs::path& target, std::string_view bytes) {
    return write_file_atomic(target, bytes, FileMode::keep_mode);
}

Status write_file_atomic(const fs::path& target, std::string_view bytes, FileMode mode) {
    fs::path name = target.filename();
    if (name.empty() || name == "." || name == "..") return Error("no file name");

    // A target name that fits only just must not fail for its longer
    // temporary name: that one keeps only the target name's first bytes,
    // cut where a character starts.
    std::string stem = name_as_text(name.native());
    if (stem.size() > kTempStemBytes) {
        std::size_t cut = kTempStemBytes;
        while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
        stem.resize(cut);
    }
    fs::path tmp = target.parent_path() / ("." + stem + "." + random_uuid_hex() + ".pyrvane-tmp");

    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
    if (fd < 0) {
        int err = errno;
        return Error::from_errno("writing " + quoted(tmp), err);
    }
    Status s = fill_and_rename(fd, tmp, target, bytes, mode);
    if (!s) ::unlink(tmp.c_str());  // best effort; the step's error is what counts
    ::close(fd);
    return s;
}

}  // namespace pv
