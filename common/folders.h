// The user's folders, computed the same way by the engine and the desktop so
// that both always agree on where their files live.
//
// The Windows-style variables win when they hold an absolute path (a harness
// may set them to point both programs at a test folder); otherwise the XDG
// folders are used:
//   roaming  APPDATA      else $XDG_CONFIG_HOME else <profile>/.config
//   local    LOCALAPPDATA else $XDG_DATA_HOME   else <profile>/.local/share
//   profile  USERPROFILE  else $HOME            else the passwd entry's home
//   user     USERNAME     else $USER            else the passwd entry's name
// A relative value counts as unset. The folders need not exist.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "common/result.h"

namespace pv {

struct UserFolders {
    std::filesystem::path roaming;  // settings that follow the user
    std::filesystem::path local;    // this computer's data; the support folders live here
    std::filesystem::path profile;  // the user's home folder
    std::string user;               // login name
};

// Looks up one environment variable; nullptr when it is not set.
using EnvLookup = std::function<const char*(const char*)>;

// The folders from the process environment.
UserFolders user_folders();

// The folders from the variables that `env` gives. The passwd entry of the
// effective user fills in a missing home folder or user name.
UserFolders user_folders(const EnvLookup& env);

// Creates `dir` and any missing parents, each new folder with mode 0700;
// folders that exist are left as they are and not checked. Error: "cannot
// create folder \"<dir>\"" with the system error as its cause.
Status make_dirs(const std::filesystem::path& dir);

// Creates `dir` and any missing parents with mode 0700, then checks, as for any
// folder our private files go into, that `dir` is a real folder (not a symbolic
// link) owned by the effective user. An existing folder is accepted as it is.
Status ensure_private_dir(const std::filesystem::path& dir);

}  // namespace pv
