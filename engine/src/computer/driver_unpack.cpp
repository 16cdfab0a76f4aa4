#include "computer/driver_unpack.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "common/private_file.h"
#include "run/run_helper.h"

namespace computer {

namespace fs = std::filesystem;

namespace {

constexpr const char* kUnpackFailed = "couldn't unpack Cua Driver";
constexpr const char* kNoProgram = "the Cua Driver download has no cua-driver program";

pv::Error unpack_error(std::string cause) {
    pv::Error e(kUnpackFailed);
    e.causes.push_back(std::move(cause));
    return e;
}

pv::Error fs_error(const std::string& step, const fs::path& path, const std::error_code& ec) {
    pv::Error e(step + " \"" + path.string() + "\"");
    e.causes.push_back(ec.message());
    e.sys_errno = ec.value();
    return e;
}

// Runs bsdtar with `args`; its standard output when it exits with 0.
pv::Result<std::string> bsdtar(std::vector<std::string> args) {
    run::Command command;
    command.program = "bsdtar";
    command.args = std::move(args);
    run::HelperOutput out = PV_TRY(run::run_helper(command, kUnpackLimit));
    if (out.status != 0) return unpack_error("bsdtar exited with code " + std::to_string(out.status));
    return std::move(out.stdout);
}

// True when an entry name of the listing stays inside the folder it is
// unpacked in: not absolute and no ".." segment. bsdtar writes unprintable
// bytes of a name as escapes, so each line is one whole name.
bool stays_inside(std::string_view name) {
    if (name.starts_with('/')) return false;
    std::size_t start = 0;
    while (start <= name.size()) {
        std::size_t end = name.find('/', start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

pv::Status check_listing(std::string_view listing) {
    std::size_t start = 0;
    while (start < listing.size()) {
        std::size_t end = listing.find('\n', start);
        if (end == std::string_view::npos) end = listing.size();
        if (!stays_inside(listing.substr(start, end - start)))
            return unpack_error("the archive has an entry outside its folder");
        start = end + 1;
    }
    return pv::ok();
}

// Every unpacked entry is a folder or a regular file with one name.
pv::Status check_unpacked(const fs::path& temp) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(temp, ec), end; !ec && it != end; it.increment(ec)) {
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            return fs_error("reading", it->path(), {errno, std::generic_category()});
        if (S_ISDIR(st.st_mode)) continue;
        if (!S_ISREG(st.st_mode)) return unpack_error("the archive has a link or a special file");
        if (st.st_nlink > 1) return unpack_error("the archive has a link or a special file");
    }
    if (ec) return fs_error("reading", temp, ec);
    return pv::ok();
}

bool is_regular_no_follow(const fs::path& p) {
    std::error_code ec;
    return fs::symlink_status(p, ec).type() == fs::file_type::regular;
}

}  // namespace

pv::Status unpack_driver(const fs::path& temp, std::string_view url, std::string_view archive,
                         const fs::path& install) {
    const fs::path file = temp / (url.ends_with(".zip") ? "driver.zip" : "driver.tar.gz");
    PV_TRY(pv::write_private_file(file, archive));

    const std::string listing = PV_TRY(bsdtar({"-t", "-f", file.string()}));
    PV_TRY(check_listing(listing));
    PV_TRY(bsdtar({"-x", "-f", file.string(), "-C", temp.string(), "--no-same-owner"}));
    PV_TRY(check_unpacked(temp));

    const fs::path keep = temp / "keep";
    std::error_code ec;
    // 0700: the folder becomes the install folder, private like the rest.
    if (::mkdir(keep.c_str(), 0700) != 0)
        return fs_error("creating", keep, std::error_code(errno, std::generic_category()));
    for (std::string_view name : kDriverPrograms) {
        const fs::path from = temp / name;
        if (!is_regular_no_follow(from)) continue;
        fs::rename(from, keep / name, ec);
        if (ec) return fs_error("moving", from, ec);
    }
    if (!is_regular_no_follow(keep / kDriverPrograms[0])) return pv::Error(kNoProgram);

    fs::remove_all(install, ec);  // usually it does not exist
    fs::rename(keep, install, ec);
    if (ec) return fs_error("renaming", keep, ec);
    return pv::ok();
}

}  // namespace computer
