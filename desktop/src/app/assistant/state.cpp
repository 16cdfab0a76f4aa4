/*
 * Builds the starting Ask state with its optional conversations file and a new shared generation
 * counter at zero; the file's default is ask-pyrvane.json in the local data folder.
 */
#include "app/assistant/state.h"

#include "os/folders.h"

namespace assistant {

AssistantState initial_state(std::optional<std::filesystem::path> conversations_path) {
    AssistantState state;
    state.conversations_path = std::move(conversations_path);
    state.generation = std::make_shared<std::atomic<std::uint64_t>>(0);
    return state;
}

std::filesystem::path conversations_path() { return os::local_data_dir() / "ask-pyrvane.json"; }

}  // namespace assistant
