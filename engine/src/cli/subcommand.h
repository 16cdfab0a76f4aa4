// One entry per subcommand word. Each subcommand lives in its own file under
// cli/ with a `static` run function; table.cpp lists them all in one place.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace cli {

// The words after the program path, in order; word 1 (the subcommand) first.
using Args = std::vector<std::string>;

// The word at a 1-based position, or empty text when absent.
std::string_view word(const Args& args, std::size_t n);

struct Subcommand {
    std::string_view name;                     // matched exactly, case-sensitively
    pv::Result<int> (*run)(const Args& args);  // the exit status on success
};

// Every subcommand of the engine.
std::span<const Subcommand* const> subcommands();

// The subcommand named by the word, or null.
const Subcommand* find(std::string_view name);

}  // namespace cli
