// One end-to-end scenario's world: a fresh home folder (Claude Code's
// onboarding done, the project folder trusted and the test key approved;
// Codex pointed at the fake model), the engine's support and socket folders,
// and a project folder for the agent. The variables are set in the test's
// own environment, so every program started from the test (tmux, the
// engine, hosted sessions, the agents) sees the same world; the old values
// come back at the end.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/temp_dir.h"

namespace e2e {

class Scene {
public:
    explicit Scene(const std::string& model_url);
    ~Scene();
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    std::filesystem::path home() const { return root_.path() / "home"; }
    std::filesystem::path local() const { return root_.path() / "local"; }
    std::filesystem::path support() const { return local() / "Vesmark Pyrvane"; }
    std::filesystem::path events() const { return support() / "events"; }
    std::filesystem::path runtime() const { return root_.path() / "run"; }
    // The agent's working folder (its real path).
    const std::filesystem::path& project() const { return project_; }
    std::filesystem::path root() const { return root_.path(); }

    // Codex's config.toml with the fake model as its provider.
    void write_codex_config() const;
    // Puts `dir` first on PATH (where the engine looks for agent programs).
    void prepend_path(const std::filesystem::path& dir);

private:
    void set(const char* name, const std::optional<std::string>& value);

    testing_support::TempDir root_;
    std::filesystem::path project_;
    std::string model_url_;
    std::vector<std::pair<std::string, std::optional<std::string>>> old_;
};

inline constexpr const char* kApiKey = "sk-ant-e2e-test-0123456789abcdefghijklmnopqrstuv";

// A private tmux server (its own socket file in the scene) with one session.
class Tmux {
public:
    Tmux(std::string program, const std::filesystem::path& socket);
    ~Tmux();  // kills the server
    Tmux(const Tmux&) = delete;
    Tmux& operator=(const Tmux&) = delete;

    // Starts `argv` in a new session "e2e" of 200x50 in `cwd`; the error text, or empty.
    std::string start(const std::vector<std::string>& argv, const std::filesystem::path& cwd);
    std::string screen() const;
    // Waits until the screen satisfies `want`; false after `limit`.
    bool wait_screen(const std::function<bool(const std::string&)>& want,
                     std::chrono::milliseconds limit) const;
    bool send_keys(const std::vector<std::string>& keys) const;
    // The pane's program pid.
    int pane_pid() const;

private:
    std::string run(const std::vector<std::string>& args, bool* ok = nullptr) const;

    std::string program_;
    std::string socket_;
    bool started_ = false;
};

// Polls `cond` every 100 ms until it holds; false after `limit`.
bool wait_until(const std::function<bool()>& cond, std::chrono::milliseconds limit);

bool screen_has(const std::string& screen, const std::string& part);

}  // namespace e2e
