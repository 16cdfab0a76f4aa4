// The bus program this engine was built with: a manifest compiled into the
// engine (its source commit, release tag, and per-processor archives) and
// the installed program's place that the commit names. The engine reads only
// the commit; it neither downloads nor checks the archives.
//
// Threads: any; nothing here keeps state.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace bus {

// The manifest's text, lines ended by CR LF.
extern const std::string_view kManifest;

// "bin/vesmark-bus-<first 7 characters of the commit>" (all of it when
// shorter) under `support`; none when the text does not parse or its
// `commit` is missing or not text.
std::optional<std::filesystem::path> installed_program(std::string_view manifest_text,
                                                       const std::filesystem::path& support);

// The installed program of the built-in manifest under the support folder.
std::optional<std::filesystem::path> manifest();

}  // namespace bus
