// The display form of a stored global shortcut ("ctrl+alt+space" gives
// "Ctrl+Alt+Space", "none" gives "None"), for menus, settings pickers and the
// welcome flow. Registering a shortcut reads the stored text, not this label.
//
// Pure function, safe from any thread.
#pragma once

#include <string>
#include <string_view>

namespace model {

// "None" for exactly "none"; otherwise every part between "+" signs (empty
// parts kept) with its first character upper-cased (Unicode full mapping)
// and the rest unchanged.
std::string hotkey_label(std::string_view stored);

}  // namespace model
