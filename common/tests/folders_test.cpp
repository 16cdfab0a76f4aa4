/*
 * Checks how user_folders picks the roaming, local and profile folders and the user name from
 * environment variables, with the passwd entry filling what they leave out, and how
 * ensure_private_dir creates or accepts folders and what it refuses. Each row runs alone:
 * lookup_in serves a row's map as the lookup, and TempDir gives each case a fresh folder that is
 * removed afterwards.
 */
#include "common/folders.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace fs = std::filesystem;

namespace {

using Env = std::map<std::string, std::string>;

// The lambda holds env by reference, so the map must outlive the lookup; an unset name yields
// nullptr, which lets rows tell an absent variable from one set to the empty string.
pv::EnvLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

struct PasswdEntry {
    std::string home, name;
};

// Both fields stay empty when the effective user has no passwd entry, and the passwd test then
// skips.
PasswdEntry own_passwd_entry() {
    passwd* pw = getpwuid(geteuid());
    if (pw == nullptr) return {};
    return {pw->pw_dir, pw->pw_name};
}

// A fresh folder per case, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        std::string templ = (fs::temp_directory_path() / "pv-folders-XXXXXX").string();
        // mkdtemp fills in the X characters inside templ's own buffer, so a writable string is
        // passed and its changed text becomes the path.
        path = mkdtemp(templ.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

mode_t current_umask() {
    // The umask can only be read by setting it, so it is swapped for 0 and put back at once.
    mode_t m = umask(0);
    umask(m);
    return m;
}

}  // namespace

TEST(UserFolders, FromVariables) {
    struct Row {
        const char* name;
        Env env;
        const char* roaming;
        const char* local;
        const char* profile;
        const char* user;
    };
    // Per folder the rows rank a Windows variable first, then the XDG one, then a default under
    // the profile; each is weighed alone, so in 1.7 LOCALAPPDATA sets local while roaming still
    // comes from XDG_CONFIG_HOME. Relative and empty values count as unset, so 1.4 and 1.5 fall
    // through to HOME.
    static const Row kRows[] = {
        {"folders-1.1 windows variables win",
         {{"APPDATA", "/w/Roaming"},
          {"LOCALAPPDATA", "/w/Local"},
          {"USERPROFILE", "/w"},
          {"USERNAME", "win"},
          {"XDG_CONFIG_HOME", "/x/config"},
          {"XDG_DATA_HOME", "/x/data"},
          {"HOME", "/home/x"},
          {"USER", "x"}},
         "/w/Roaming",
         "/w/Local",
         "/w",
         "win"},
        {"folders-1.2 xdg folders",
         {{"XDG_CONFIG_HOME", "/x/config"}, {"XDG_DATA_HOME", "/x/data"}, {"HOME", "/home/x"}, {"USER", "x"}},
         "/x/config",
         "/x/data",
         "/home/x",
         "x"},
        {"folders-1.3 defaults under HOME",
         {{"HOME", "/home/x"}, {"USER", "x"}},
         "/home/x/.config",
         "/home/x/.local/share",
         "/home/x",
         "x"},
        {"folders-1.4 relative values are ignored",
         {{"APPDATA", "AppData"},
          {"LOCALAPPDATA", "AppData"},
          {"USERPROFILE", "a"},
          {"XDG_CONFIG_HOME", "config"},
          {"XDG_DATA_HOME", "./data"},
          {"HOME", "/home/x"},
          {"USER", "x"}},
         "/home/x/.config",
         "/home/x/.local/share",
         "/home/x",
         "x"},
        {"folders-1.5 empty values are ignored",
         {{"APPDATA", ""},
          {"LOCALAPPDATA", ""},
          {"USERPROFILE", ""},
          {"USERNAME", ""},
          {"HOME", "/h"},
          {"USER", "u"}},
         "/h/.config",
         "/h/.local/share",
         "/h",
         "u"},
        // The defaults hang off the profile the variables chose, not off $HOME.
        {"folders-1.6 USERPROFILE is the home of the defaults",
         {{"USERPROFILE", "/w"}, {"HOME", "/home/x"}, {"USER", "x"}},
         "/w/.config",
         "/w/.local/share",
         "/w",
         "x"},
        {"folders-1.7 one windows variable alone",
         {{"LOCALAPPDATA", "/w/Local"}, {"XDG_CONFIG_HOME", "/x/config"}, {"HOME", "/home/x"}, {"USER", "x"}},
         "/x/config",
         "/w/Local",
         "/home/x",
         "x"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        pv::UserFolders f = pv::user_folders(lookup_in(row.env));
        EXPECT_EQ(f.roaming, fs::path(row.roaming));
        EXPECT_EQ(f.local, fs::path(row.local));
        EXPECT_EQ(f.profile, fs::path(row.profile));
        EXPECT_EQ(f.user, row.user);
    }
}

TEST(UserFolders, PasswdFillsMissingHomeAndUser) {
    PasswdEntry pw = own_passwd_entry();
    // Every expectation below comes from the passwd entry, so without an absolute home there is
    // nothing to compare against.
    if (pw.home.empty() || pw.home.front() != '/') GTEST_SKIP() << "no passwd entry with an absolute home";
    struct Row {
        const char* name;
        Env env;
    };
    static const Row kRows[] = {
        {"passwd-1 nothing set", {}},
        {"passwd-2 relative HOME, empty USER", {{"HOME", "home"}, {"USER", ""}}},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        pv::UserFolders f = pv::user_folders(lookup_in(row.env));
        EXPECT_EQ(f.profile, fs::path(pw.home));
        EXPECT_EQ(f.roaming, fs::path(pw.home) / ".config");
        EXPECT_EQ(f.local, fs::path(pw.home) / ".local" / "share");
        EXPECT_EQ(f.user, pw.name);
    }
}

TEST(EnsurePrivateDir, CreatesAndChecks) {
    enum class Setup { Nothing, PlainDir, LinkToDir, RegularFile, FileAsParent };
    struct Row {
        const char* name;
        Setup setup;        // what exists at "d" before the call
        const char* arg;    // the path handed over, relative to the temp folder
        const char* error;  // exact message with {dir} for the temp folder; nullptr for success
    };
    static const Row kRows[] = {
        {"private-1.1 creates the folder and its parents", Setup::Nothing, "d/e/f", nullptr},
        {"private-1.2 an existing folder is accepted", Setup::PlainDir, "d", nullptr},
        {"private-1.3 trailing slash", Setup::Nothing, "d/e/", nullptr},
        {"private-2.1 a link to a folder is refused", Setup::LinkToDir, "d",
         "folder \"{dir}/d\" is a symbolic link"},
        {"private-2.2 trailing slash does not hide the link", Setup::LinkToDir, "d/",
         "folder \"{dir}/d\" is a symbolic link"},
        {"private-2.3 a file is not a folder", Setup::RegularFile, "d", "\"{dir}/d\" is not a folder"},
        {"private-2.4 a file in the way of a parent", Setup::FileAsParent, "d/e",
         "cannot create folder \"{dir}/d/e\": Not a directory"},
    };
    // Folders the call creates should have 0700 less the umask; with a umask of 0222, for example,
    // that is 0500.
    const mode_t want_mode = 0700 & ~current_umask();
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        fs::path d = tmp.path / "d";
        switch (row.setup) {
            case Setup::Nothing: break;
            case Setup::PlainDir: fs::create_directory(d); break;
            case Setup::LinkToDir:
                fs::create_directory(tmp.path / "real");
                fs::create_directory_symlink(tmp.path / "real", d);
                break;
            case Setup::RegularFile:
            // Both put a plain file at d; they differ only in the argument, d itself or d/e below
            // it.
            case Setup::FileAsParent: {
                int fd = open(d.c_str(), O_CREAT | O_WRONLY, 0600);
                ASSERT_GE(fd, 0);
                close(fd);
                break;
            }
        }
        pv::Status s = pv::ensure_private_dir(tmp.path / row.arg);
        if (row.error == nullptr) {
            ASSERT_TRUE(s.ok()) << s.error().full_text();
            // Every folder the call created is private.
            for (fs::path p = fs::path(tmp.path / row.arg).lexically_normal(); p != tmp.path;
                 p = p.parent_path()) {
                // lexically_normal keeps a trailing slash, so for d/e/ the first step has an empty
                // file name; it is skipped and the next step, d/e, is checked.
                if (!p.has_filename()) continue;
                struct stat st {};
                ASSERT_EQ(lstat(p.c_str(), &st), 0) << p;
                EXPECT_TRUE(S_ISDIR(st.st_mode)) << p;
                // Only folders the call made are held to the private mode; a folder the setup made
                // keeps the mode create_directory gave it.
                if (row.setup == Setup::Nothing) {
                    EXPECT_EQ(st.st_mode & 0777, want_mode) << p;
                }
            }
        } else {
            ASSERT_FALSE(s.ok());
            std::string want = row.error;
            // Each expected message holds exactly one {dir}, so one replacement suffices.
            want.replace(want.find("{dir}"), 5, tmp.path.string());
            EXPECT_EQ(s.error().full_text(), want);
        }
    }
}

TEST(EnsurePrivateDir, RefusesFolderOfAnotherUser) {
    TempDir tmp;
    fs::path d = tmp.path / "d";
    fs::create_directory(d);
    // Giving the folder away needs root; the test is skipped for other users or when chown fails.
    if (geteuid() != 0 || chown(d.c_str(), 65534, 65534) != 0)
        GTEST_SKIP() << "needs root to give a folder away";
    pv::Status s = pv::ensure_private_dir(d);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "folder \"" + d.string() + "\" is not owned by the current user");
}
