// The checks of the list fields of card operations: an ask's options, a
// hand-off's instructions, a plan's steps and a result's files. Each count is
// tested on the list as received, before any element is looked at; then each
// element in order, the first failure ending the check. Equal means equal
// trimmed texts, letter case included.
//
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"
#include "model/card_op.h"

namespace cards {

// At most 6 options ("at most 6 options"), each a required text of at most 80
// characters (label "an option"), none equal to an earlier one ("options must
// be different"). No options at all is allowed. Gives the trimmed options.
pv::Result<std::vector<std::string>> check_options(const std::vector<std::string>& options);

// At most 3 instructions ("at most 3 instructions"), each a required text of at
// most 300 characters (label "an instruction"). Gives the trimmed instructions.
pv::Result<std::vector<std::string>> check_instructions(const std::vector<std::string>& instructions);

// At most 12 steps ("at most 12 steps"); for each step in order its id (label
// "a step id", 40 characters, required), an id equal to an earlier one ("step
// ids must be different"), then its title (label "a step title", 120
// characters, required). Gives the steps with trimmed texts.
pv::Result<std::vector<model::StepIn>> check_steps(const std::vector<model::StepIn>& steps);

// At most 10 files ("at most 10 files"); the paths themselves are the file
// objects' business.
pv::Status check_file_count(const std::vector<std::string>& files);

}  // namespace cards
