// Release bundles for the install tests: programs (fake ELF headers, or the
// project's own programs), archives made with bsdtar, and a fake release
// source serving a bundle with its digest.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/helper_runner.h"
#include "support/temp_dir.h"

namespace desktop_test {

// The first 64 bytes of an ELF program: class (1: 32-bit, 2: 64-bit), data
// (1: little-endian) and machine (62: x86-64, 183: ARM64, 3: i386).
inline std::string elf_header(int elf_class = 2, int data = 1, int machine = 62) {
    std::string b(64, '\0');
    b[0] = '\x7f';
    b[1] = 'E';
    b[2] = 'L';
    b[3] = 'F';
    b[4] = static_cast<char>(elf_class);
    b[5] = static_cast<char>(data);
    b[6] = 1;
    b[16] = 3;  // a position-independent program
    b[18] = static_cast<char>(machine & 0xFF);
    b[19] = static_cast<char>(machine >> 8);
    return b;
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes, mode_t mode = 0644) {
    write_file(path, bytes);
    ::chmod(path.c_str(), mode);
}

inline void copy_program(const std::filesystem::path& from, const std::filesystem::path& to) {
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
    ::chmod(to.c_str(), 0755);
}

// The files of a small bundle: fake programs that pass the program checks
// (they never run in the tests that use them), the icon and the licence.
inline void small_bundle_files(const std::filesystem::path& dir) {
    put_file(dir / "vesmark-pyrvane", elf_header(), 0755);
    put_file(dir / "pyrvane-engine", elf_header(), 0755);
    put_file(dir / "vesmark-pyrvane.png", "\x89PNG\r\n\x1a\n");
    put_file(dir / "LICENSE", "licence\n");
}

// A gzip'd tar of the entries of `dir` (in the order given; a name given
// twice is archived twice). Returns the archive's bytes.
inline std::string make_archive(const std::filesystem::path& dir, const std::vector<std::string>& entries) {
    std::filesystem::path out = dir.parent_path() / (dir.filename().string() + ".tar.gz");
    std::vector<std::string> args = {"-czf", out.string(), "-C", dir.string()};
    args.insert(args.end(), entries.begin(), entries.end());
    auto made = platform::run_helper({"bsdtar", args, {}, {}, 0}, std::chrono::seconds(120));
    if (!made.ok() || made->status != 0) return {};
    return read_file(out);
}

// Sets or removes environment variables for one test, and puts them back.
class EnvGuard {
public:
    void set(const char* name, std::optional<std::string> value) {
        const char* old = ::getenv(name);
        saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~EnvGuard() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                ::setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                ::unsetenv(it->first.c_str());
            }
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace desktop_test
