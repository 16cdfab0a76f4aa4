#pragma once

#include <string_view>

// The engine's version, as `--version`, the hello line and the start log line show it.
inline constexpr std::string_view kEngineVersion = "0.6.16";

// The line protocol spoken with the desktop.
inline constexpr int kProtocolVersion = 3;
