// The bodies of the desktop's worker threads. Each runs what its action asked
// for through the backends and posts its outcome as one worker message; a
// post that fails (the App is gone) drops the message and the body ends
// quietly. The starters run them on a thread of their own (worker::spawn);
// the tests call them directly.
//
// Two workers live as long as the program and take commands: the key-store
// worker (the account's refresh token) and the own-key worker (the user's
// own AI key). They end when every sender of their mailbox is gone.
//
// Threads: each body on its worker thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/channel.h"
#include "app/shots/crop.h"
#include "app/workers/backends.h"
#include "app/workers/mailbox.h"
#include "app/workers/message.h"
#include "app/workers/own_key_slot.h"
#include "model/own_key/command.h"

namespace worker {

using Sender = app::Channel<app::WorkerMessage>::Sender;

// The key-store worker's commands: a refresh token to keep, or none to
// delete the stored one.
struct KeyStoreCommand {
    std::optional<std::string> store;
};
using KeyStoreBox = Mailbox<KeyStoreCommand>;
using OwnKeyBox = Mailbox<app::OwnKeyCommand>;

// Long-lived workers.
void key_store(KeyStoreBox::Receiver commands, Sender sender, std::shared_ptr<Backends> backends);
void own_key(OwnKeyBox::Receiver commands, Sender sender, std::shared_ptr<Backends> backends,
             std::shared_ptr<OwnKeySlot> slot);

// The engine's hooks: their status, or a change (install, uninstall) and
// then the status.
void hooks_status(const Sender& sender, Backends& backends);
void change_hooks(const Sender& sender, Backends& backends, const std::string& command);

// The uninstall clean-up.
void uninstall(const Sender& sender, Backends& backends);

// The logs report through the engine.
void logs_report(const Sender& sender, Backends& backends, std::string diagnostics,
                 std::optional<std::string> token);

// Installs a release found by the update check.
void install_update(const Sender& sender, Backends& backends, const updater::Release& release,
                    bool automatic);

// The asks of Ask and Point & Ask: the answer streams back as AskEvent or
// PointAskEvent while the cancel counter keeps the value the ask started
// with, and one AskDone or PointAskDone ends it.
struct AnswerAsk {
    AskCall call;                                         // without the own key
    bool use_own_key = false;                             // wait for the own key and send it
    std::shared_ptr<OwnKeySlot> slot;                     // where the own key is loaded
    std::shared_ptr<std::atomic<std::uint64_t>> counter;  // the feature's cancel counter
    std::uint64_t counter_value = 0;                      // its value when the ask started
    std::uint64_t turn = 0;                               // Ask: the turn id; Point & Ask: the turn index
    bool point_ask = false;                               // which feature asks
};
void answer_ask(const Sender& sender, Backends& backends, AnswerAsk ask);

// One Show me round: the answer object of the round goes back as ShowAnswer
// unless the round's cancel flag is set.
struct ShowRound {
    AskCall call;
    bool use_own_key = false;
    std::shared_ptr<OwnKeySlot> slot;
    std::shared_ptr<std::atomic<bool>> cancel;
    std::string run_id;
    std::string capture_id;
    std::uint64_t round = 0;
};
void ask_ai(const Sender& sender, Backends& backends, ShowRound round);

// The Point & Ask message for an agent.
struct ScreenshotAsk {
    std::vector<std::string> parts;                // the message as the send action prepared it
    std::vector<std::string> context_lines;        // more context
    std::optional<std::vector<std::uint8_t>> png;  // the selected region
    std::optional<std::string> project;            // the agent's project folder
    std::optional<std::string> quick_answer;       // the AI's quick answer
    std::string agent_id;
    std::uint64_t generation = 0;       // the Point & Ask generation
    std::filesystem::path screenshots;  // the screenshots folder
};
void screenshot_ask(const Sender& sender, Backends& backends, ScreenshotAsk ask);

// A new session's screenshot: the display under the pointer saved as a PNG,
// posted as ScreenshotSaved for the New Session form (target
// kNewSessionShot) with the capture generation it was asked for.
void save_screenshot(const Sender& sender, Backends& backends, std::uint64_t generation);
inline constexpr std::string_view kNewSessionShot = "__new";

// The same for a Point & Ask region chosen without a frozen picture: posted
// with target kPointAskShot and the Point & Ask generation.
void save_screenshot_twin(const Sender& sender, Backends& backends, std::uint64_t generation);
inline constexpr std::string_view kPointAskShot = "__point";

// Point & Ask's frozen display: the display under the pointer, shared,
// posted as ScreenCaptured with the Point & Ask generation.
void capture_screen(const Sender& sender, Backends& backends, std::uint64_t generation);

// The selected part of the frozen display as PNG, posted as RegionCropped.
void crop_region(const Sender& sender, os::SharedPicture picture, shots::CropRect rect,
                 std::uint64_t generation);

// How long an ask waits for the own key that is still loading.
inline constexpr std::chrono::seconds kOwnKeyWait{20};

// Texts.
inline constexpr std::string_view kKeyringNotice =
    "Sign-in is active for this session; keyring could not save it: ";
inline constexpr std::string_view kScreenshotNotSaved = "Couldn't save the screenshot. Nothing was sent.";
inline constexpr std::string_view kCleanUpFailed = "Couldn't remove Pyrvane's traces before uninstalling: ";

}  // namespace worker
