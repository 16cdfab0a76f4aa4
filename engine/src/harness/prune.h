// Pruning an npm install of the packages built for other computers: npm
// installs every optional platform package it cannot rule out, and the
// harness keeps only those whose package.json `os` and `cpu` lists allow this
// one.
//
// Threads: any.
#pragma once

#include <filesystem>
#include <string_view>

#include "common/json/value.h"

namespace harness {

// How deep the walk goes below the first folder (depth 0).
constexpr int kPruneDepthLimit = 8;

// Whether a package.json `os` or `cpu` list allows the value: yes when the
// list is missing or not an array; of its strings, "!" + value says no; else,
// when any string is empty or does not begin with "!", yes only if one equals
// the value; else (only exclusions) yes.
bool platform_list_allows(const pv::json::Value* list, std::string_view value);

// Walks the packages of a node_modules folder and removes, with everything in
// them, those whose `os` list does not allow `os_word` ("win" is matched as
// "win32") or whose `cpu` list does not allow `cpu_word`. Names beginning with
// "." and anything that is not a real folder (links included) are passed by;
// a scope ("@name") is walked, not judged; a package whose package.json
// cannot be read has its own node_modules walked; an allowed package's
// node_modules is walked. Failures are ignored.
void prune_other_platforms(const std::filesystem::path& folder, int depth, std::string_view os_word,
                           std::string_view cpu_word);

}  // namespace harness
