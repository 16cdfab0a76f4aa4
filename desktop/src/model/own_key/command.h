// What the own-key worker is asked to do with the user's own AI key in the
// credential store.
#pragma once

#include <variant>

#include "model/own_key/own_key.h"

namespace app {

struct OwnKeyCommand {
    struct Load {};  // read the stored key (once, at start)
    struct Save {
        model::OwnKey key;
    };
    struct Remove {};

    std::variant<Load, Save, Remove> v;
};

}  // namespace app
