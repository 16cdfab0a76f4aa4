// Small readers used when the stored own AI key and saved view models are
// read: the key's provider by its wire name, the new-session form's fields by
// key, and the expected-type texts of their type errors.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "common/result.h"

namespace model {

// The provider of the user's own AI key.
enum class Provider : std::uint8_t { OpenAi, Anthropic, OpenRouter };
inline constexpr std::array<std::string_view, 3> kProviderWords = {"openai", "anthropic", "openrouter"};

// The provider for its wire name; any other text fails with "unknown variant
// `x`, expected one of `openai`, `anthropic`, `openrouter`".
pv::Result<Provider> provider_from_str(std::string_view word);

// Expected-type texts of type errors.
inline constexpr std::string_view kProviderExpecting = "variant identifier";
inline constexpr std::string_view kOwnKeyExpecting = "struct OwnKey";
inline constexpr std::string_view kInputsExpecting = "struct Inputs";

// The new-session form's fields in declaration order (the order of its array form).
enum class NewSessionField : std::uint8_t { Prompt, Kind, Model, Folder, Task, Screenshot, OpenInTerminal };
inline constexpr std::array<std::string_view, 7> kNewSessionFieldKeys = {
    "prompt", "kind", "model", "folder", "task", "screenshot", "open_in_terminal"};

// The field for a key; none for any other key (such a key is ignored).
std::optional<NewSessionField> new_session_field_from_str(std::string_view key);

}  // namespace model
