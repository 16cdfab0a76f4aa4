/*
 * Finds where the installed bus program lives, using a manifest compiled into the engine. The JSON
 * text is parsed, only its `commit` string is read, and that commit's first seven characters name
 * the program file under the support folder's bin folder.
 */
#include "bus/manifest.h"

#include "common/json/reader.h"
#include "platform/support.h"

namespace bus {

// clang-format off
const std::string_view kManifest =
    "{\r\n"
    "  \"commit\": \"5c2e9a17d04b8f3e61a9c7d2b5e08f4a3c19d6e7\",\r\n"
    "  \"tag\": \"bus-5c2e9a1\",\r\n"
    "  \"arm64\": {\r\n"
    "    \"url\": \"https://github.com/vesmark/vesmark-bus-releases/releases/download/bus-5c2e9a1/vesmark-bus-5c2e9a1-arm64.zip\",\r\n"
    "    \"sha256\": \"9f1c3e5a7b2d4f6081a3c5e7f9b1d3f5a7c9e1b3d5f7092b4d6f8a0c2e4f6a8b\"\r\n"
    "  },\r\n"
    "  \"x86_64\": {\r\n"
    "    \"url\": \"https://github.com/vesmark/vesmark-bus-releases/releases/download/bus-5c2e9a1/vesmark-bus-5c2e9a1-x86_64.zip\",\r\n"
    "    \"sha256\": \"3b5d7f91a3c5e7092b4d6f8a0c2e4f6a8b9f1c3e5a7b2d4f6081a3c5e7f9b1d3\"\r\n"
    "  }\r\n"
    "}\r\n";
// clang-format on

std::optional<std::filesystem::path> installed_program(std::string_view manifest_text,
                                                       const std::filesystem::path& support) {
    auto value = pv::json::parse(manifest_text);
    if (!value.ok() || !value->is_object()) return std::nullopt;
    const pv::json::Value* commit = value->find("commit");
    if (!commit || !commit->is_string()) return std::nullopt;
    const std::string& text = commit->as_string();
    // substr(0, 7) keeps the whole commit when it is shorter: a commit "abc" gives
    // bin/vesmark-bus-abc, and an empty commit gives a name ending in the hyphen.
    return support / "bin" / ("vesmark-bus-" + text.substr(0, 7));
}

std::optional<std::filesystem::path> manifest() {
    return installed_program(kManifest, platform::support_dir());
}

}  // namespace bus
