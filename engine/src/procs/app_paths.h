// Where a desktop application's program folder lies, for the host of its
// sessions: a fixed list of application folders per app name, tried as
// written and then below the home folder. None of them is usual on Linux, so
// most computers give nothing here.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

#include "model/route.h"

namespace procs {

// The first candidate folder of `app` that exists: "Codex app" tries
// "/Applications/Codex.app", then "/Applications/ChatGPT Codex.app"; "Claude
// Desktop" and "Cowork" try "/Applications/Claude.app". Each as written
// first, then each again below the home folder (leading '/' removed). Nothing
// for other names and when no candidate exists.
std::optional<std::filesystem::path> mac_app_paths(std::string_view app);
std::optional<std::filesystem::path> mac_app_paths(std::string_view app, const std::filesystem::path& home);

// The host of a desktop-application session: the app's folder, named by that
// folder's name without its extension, pid 0. Nothing without a folder.
std::optional<model::HostApp> app_bundle_host(std::string_view app);
std::optional<model::HostApp> app_bundle_host(std::string_view app, const std::filesystem::path& home);

}  // namespace procs
