// Which file runs when a program is started by name, as exec would look it up,
// decided before any fork so that the child only has to exec.
#pragma once

#include <string>
#include <vector>

namespace platform {

// PATH used when an environment has none.
inline constexpr const char* kDefaultSearchPath = "/usr/bin:/bin";

// The file to exec: the program itself when it holds a "/", else the first
// executable regular file of that name in the PATH of `env` ("NAME=value"
// entries). Empty PATH entries (the working folder) are skipped. Returns 0 or
// the errno exec would give: ENOENT when nothing is found (or the name is
// empty), EACCES when only non-executable files are, EINVAL for a NUL byte.
int find_program(const std::string& program, const std::vector<std::string>& env, std::string& path);

}  // namespace platform
