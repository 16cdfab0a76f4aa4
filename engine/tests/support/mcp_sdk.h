// The MCP TypeScript SDK for the interoperability tests: the programs node
// and npm from PATH, and the SDK installed once into a cache folder kept
// between runs (~/.cache/pyrvane-npm), as the cards-mcp SDK test does.
#pragma once

#include <filesystem>
#include <string>

#include "common/result.h"

namespace testing_support {

// The pinned SDK release.
inline constexpr const char* kMcpSdkPackage = "@modelcontextprotocol/sdk@1.32.2";

// The full path of an executable file named `name` in PATH, or empty.
std::string program_in_path(const std::string& name);

// The node_modules folder that holds the SDK, installed with `npm` the first
// time; a lock keeps two test processes from installing at once.
pv::Result<std::filesystem::path> mcp_sdk_modules(const std::string& npm);

// The pinned WebSocket package of the fake phone relay.
inline constexpr const char* kWsPackage = "ws@8.18.3";

// The node_modules folder of one npm package (name@version) in the cache
// folder `folder` below ~/.cache/pyrvane-npm, installed the same way.
pv::Result<std::filesystem::path> npm_package_modules(const std::string& npm, const std::string& package,
                                                      const std::string& folder);

}  // namespace testing_support
