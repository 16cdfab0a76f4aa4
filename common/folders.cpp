/*
 * Works out the user's folders from an environment lookup that can be passed in, falling back to
 * the effective user's passwd entry, and creates folders with mode 0700. user_folders takes each
 * folder from the first variable holding an absolute path. Roaming and local fall back to paths
 * under the profile, so the profile is settled first. ensure_private_dir runs make_dirs, then
 * checks the final name with lstat.
 */
#include "common/folders.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <optional>
#include <vector>

namespace pv {

namespace fs = std::filesystem;

namespace {

// The value of `name` when it is set to an absolute path.
std::optional<fs::path> absolute_var(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    if (v == nullptr || *v != '/') return std::nullopt;
    return fs::path(v);
}

std::optional<std::string> nonempty_var(const EnvLookup& env, const char* name) {
    const char* v = env(name);
    if (v == nullptr || *v == '\0') return std::nullopt;
    return std::string(v);
}

struct PasswdFacts {
    std::string home;
    std::string name;
};

PasswdFacts passwd_facts() {
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    // sysconf gives -1 when it sets no size, so 4096 bytes is the start then.
    std::vector<char> buf(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd pw{};
    passwd* found = nullptr;
    for (;;) {
        int rc = getpwuid_r(geteuid(), &pw, buf.data(), buf.size(), &found);
        // ERANGE means the buffer was too small: it doubles up to 1 MiB; past that the error
        // stands and found stays null.
        if (rc == ERANGE && buf.size() < (1u << 20)) {
            buf.resize(buf.size() * 2);
            continue;
        }
        break;
    }
    // No entry, or a failed lookup, gives an empty home and name, which the callers treat as
    // missing.
    if (found == nullptr) return {};
    return {found->pw_dir ? found->pw_dir : "", found->pw_name ? found->pw_name : ""};
}

std::string quoted(const fs::path& p) { return "\"" + p.string() + "\""; }

}  // namespace

Status make_dirs(const fs::path& dir) {
    // EEXIST counts as success whatever kind of entry holds the name.
    if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return ok();
    int err = errno;
    // ENOENT means a parent is missing: the parents are made first, recursively, then mkdir is
    // tried once more; parent != dir stops at "/", whose parent is itself.
    if (err == ENOENT) {
        fs::path parent = dir.parent_path();
        if (!parent.empty() && parent != dir) {
            PV_TRY(make_dirs(parent));
            if (::mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) return ok();
            err = errno;
        }
    }
    return Error::from_errno("cannot create folder " + quoted(dir), err);
}

UserFolders user_folders() {
    return user_folders([](const char* name) -> const char* { return std::getenv(name); });
}

UserFolders user_folders(const EnvLookup& env) {
    UserFolders out;
    // With every variable set, the passwd database is never read.
    std::optional<PasswdFacts> pw;  // read once, only when needed
    auto passwd = [&]() -> const PasswdFacts& {
        if (!pw) pw = passwd_facts();
        return *pw;
    };

    if (auto v = absolute_var(env, "USERPROFILE")) {
        out.profile = *v;
    } else if (auto home = absolute_var(env, "HOME")) {
        out.profile = *home;
    } else if (!passwd().home.empty() && passwd().home.front() == '/') {
        out.profile = passwd().home;
    } else {
        // No home anywhere: the root, so that nothing lands in the working folder.
        out.profile = "/";
    }

    if (auto v = absolute_var(env, "APPDATA")) {
        out.roaming = *v;
    } else if (auto xdg = absolute_var(env, "XDG_CONFIG_HOME")) {
        out.roaming = *xdg;
    } else {
        out.roaming = out.profile / ".config";
    }

    if (auto v = absolute_var(env, "LOCALAPPDATA")) {
        out.local = *v;
    } else if (auto xdg = absolute_var(env, "XDG_DATA_HOME")) {
        out.local = *xdg;
    } else {
        out.local = out.profile / ".local" / "share";
    }

    if (auto v = nonempty_var(env, "USERNAME")) {
        out.user = *v;
    } else if (auto u = nonempty_var(env, "USER")) {
        out.user = *u;
    } else {
        out.user = passwd().name;
    }
    return out;
}

Status ensure_private_dir(const fs::path& dir_in) {
    // "a/b/" names the folder "a/b"; a trailing slash would make lstat follow a link.
    fs::path dir = dir_in;
    while (!dir.has_filename() && dir.has_relative_path()) dir = dir.parent_path();
    // Only an empty argument ends up empty here.
    if (dir.empty()) return Error("cannot create a folder with an empty name");

    PV_TRY(make_dirs(dir));

    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0) {
        int err = errno;
        return Error::from_errno("cannot read folder " + quoted(dir), err);
    }
    if (S_ISLNK(st.st_mode)) return Error("folder " + quoted(dir) + " is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return Error(quoted(dir) + " is not a folder");
    // Ownership is compared with the effective user, the same identity whose passwd entry fills in
    // missing folders.
    if (st.st_uid != ::geteuid()) return Error("folder " + quoted(dir) + " is not owned by the current user");
    return ok();
}

}  // namespace pv
