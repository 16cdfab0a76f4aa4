// The user's home folder as the New Session launch sees it: the folder the
// default task folder is made under and the one the folder choices leave out.
//
// Threads: any; reads only what `env` gives.
#pragma once

#include <string>

#include "common/folders.h"

namespace app {

// USERPROFILE when it is set to an absolute path, else $HOME, else the
// empty text (no home folder is known).
std::string home_folder(const pv::EnvLookup& env);

// The same from the process environment.
std::string home_folder();

}  // namespace app
