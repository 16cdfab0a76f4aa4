// Where npm installs global packages for this user, read without running npm:
// the programs of `npm install -g` land in the prefix's "bin" folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "common/folders.h"

namespace platform {

// npm's global prefix as the user configured it, in npm's own order:
// `npm_config_prefix` (or `NPM_CONFIG_PREFIX`), else the top-level `prefix`
// line of the user's npmrc (`npm_config_userconfig` / `NPM_CONFIG_USERCONFIG`
// when set to an absolute path, else <home>/.npmrc). A value may be quoted,
// start with "~/" (the home folder) and hold ${NAME} references to the
// environment. None when nothing is configured, the file cannot be read, a
// reference names an unset variable, or the result is not an absolute path;
// npm then uses its built-in prefix, whose bin folder is already on PATH.
std::optional<std::filesystem::path> npm_global_prefix(const pv::EnvLookup& env,
                                                       const std::filesystem::path& home);

// The value of the top-level `prefix` key of npmrc text, before expansion;
// none when the text has no such line (later lines win, as in npm).
std::optional<std::string> npmrc_prefix_line(std::string_view npmrc);

}  // namespace platform
