// The desktop's application object: everything the UI thread works on, built
// once the window exists (App::create) and driven by the window runner one
// frame at a time (App::update). Other parts of the desktop add their steps
// to the frame at the places marked in app.cpp and frame.cpp.
//
// Threads: the UI thread only. Workers reach it through the worker channel;
// the shared counters and flags below are the only fields other threads hold.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/assistant/state.h"
#include "app/channel.h"
#include "app/clock.h"
#include "app/engine/link.h"
#include "app/event_fields.h"
#include "app/hand_offs.h"
#include "app/pending.h"
#include "app/pref_changes.h"
#include "app/services.h"
#include "app/toolkit.h"
#include "app/windows/window_layer.h"
#include "app/windows/window_state.h"
#include "app/workers/account_workers.h"
#include "app/workers/backends.h"
#include "app/workers/message.h"
#include "app/workers/own_key_slot.h"
#include "app/workers/workers.h"
#include "common/json/value.h"
#include "model/action.h"
#include "model/agents/turns.h"
#include "model/inputs.h"
#include "model/ui_state.h"
#include "model/view_model.h"
#include "os/screen_capture.h"
#include "os/show/capture.h"
#include "speech/recorder.h"
#include "ui/assistant/ask_memory.h"
#include "ui/point_ask/card.h"
#include "ui/point_ask/select_window.h"

namespace ui {
struct ScreenContext;
}  // namespace ui

namespace app {

// The program's version.
inline constexpr std::string_view kVersion = "0.6.16";

// Where the App keeps its files; tests point both at temporary folders.
struct AppFolders {
    std::filesystem::path roaming;  // pyrvane-state.json, settings.json
    std::filesystem::path local;    // ask-pyrvane.json, screenshots/, logs/
};

// What the window runner hands the App.
struct AppParts {
    std::unique_ptr<EngineLink> engine;
    std::optional<std::string> page;  // the start page of the command line
    std::shared_ptr<Toolkit> toolkit;
    std::shared_ptr<Clock> clock;
    std::unique_ptr<Services> services;
    AppFolders folders;
    std::shared_ptr<worker::Backends> backends = nullptr;  // none: the desktop's own
};

// What the overlay draws over the captured display: the marker's place.
struct OverlayTarget {
    std::string title;   // the overlay window's
    Instant shown_at;    // the pulse and the placement deadline count from here
    Instant placed_at;   // the last placement of the window
    windows::Rect rect;  // screen pixels
    std::uint64_t step = 0;
    double until_ms = 0;  // end of display, milliseconds since the epoch
    os::DisplayRect display;
    float scale = 1;
    bool placed = false;                   // the last placement succeeded
    bool placement_failed = false;         // not placed within 0.75 s of shown_at
    bool reduced_motion = false;           // from the overlay session's watcher
    std::shared_ptr<os::TargetSlot> slot;  // the overlay session's, while it watches clicks
};

// What an overlay session is started with.
struct OverlayRequest {
    std::string run_id;
    std::string capture_id;
    std::optional<std::string> note;  // set: the session watches no clicks
    std::optional<os::DisplayRect> display;
    float scale = 1;
};

// Show me's run as the App follows it: the one record of the run, written by
// the actions (show_me_actions.cpp), the engine's guide events
// (show_guide.cpp) and the worker results (show_me_results.cpp).
struct ShowMeRun {
    std::optional<std::string> run_id;                       // a UUID; none when no run exists
    std::optional<std::string> capture_id;                   // the current capture
    std::string question;                                    // the goal, at most 4000 characters
    std::string instruction;                                 // the AI's last instruction
    std::optional<std::vector<std::uint8_t>> picture;        // the capture as it goes to the AI (JPEG)
    std::optional<std::vector<std::uint8_t>> guide_picture;  // the same, RGBA, for the guide panel
    std::uint64_t picture_version = 0;                       // counts the pictures kept
    std::uint32_t image_width = 0;                           // the capture's size
    std::uint32_t image_height = 0;
    std::optional<std::string> via;            // the route that answered the last round
    std::optional<model::Fix> fix;             // the remedy offered after an AI failure
    std::optional<std::string> overlay_title;  // the overlay window shown
    double overlay_until_ms = 0;               // its end, milliseconds since the epoch
    std::optional<std::string> overlay_note;   // why the overlay cannot point
    std::optional<std::string> capture_note;   // came with the last capture
    // The running overlay session: its stop flag, target slot and
    // reduced-motion flag.
    std::optional<os::OverlayLink> overlay;
    std::optional<Instant> next_at;             // the "next" action is due
    bool awaiting_capture = false;              // a step button was pressed
    std::optional<pv::json::Value> last_round;  // the engine's query of the last round
    std::uint64_t round = 0;                    // of the last query; 0 without one
    std::uint64_t step = 0;
    bool use_vesmark_ai = false;  // later rounds use the maker's AI
    bool capture_pending = false;
    bool capture_requested = false;
    bool reported = false;        // the step's click or change went to the engine
    bool reduced_motion = false;  // at the capture
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::optional<os::DisplayRect> display;  // the captured display
    float display_scale = 1;
    std::optional<OverlayTarget> target;

    // Stops the running overlay session, if any.
    void release_overlay() {
        if (overlay && overlay->stop) overlay->stop->store(true);
        overlay.reset();
    }
};

struct PointAskRun {
    std::uint64_t generation = 0;
    std::optional<Instant> pressed_at;  // the Point & Ask hotkey went down
    bool hold_armed = false;            // started by holding the hotkey: dictate while selecting
    std::shared_ptr<std::atomic<std::uint64_t>> cancel = std::make_shared<std::atomic<std::uint64_t>>(0);
    std::optional<Instant> start_at;         // Point & Ask starts
    std::optional<windows::Rect> selection;  // the selected region, screen pixels
    bool selected = false;                   // a region was selected in this run
};

// An offer to download what dictation misses, waiting for the user's answer.
struct DictationOfferRun {
    std::optional<std::filesystem::path> program;  // the speech program found; none: missing
    bool model_missing = false;
    dictation::DictationTarget target;  // where the text goes once set up
};

struct DictationRun {
    bool recording = false;  // from the start of a recording until its text arrives
    bool preparing = false;
    std::uint64_t generation = 0;                 // the transcription results that still count
    std::optional<dictation::Recorder> recorder;  // the running recording
    dictation::DictationTarget target;            // the running recording's
    bool for_point_ask = false;                   // the running recording is Point & Ask's
    std::optional<DictationOfferRun> offer;
};

struct UpdateRun {
    std::optional<Instant> last_automatic_check;
    bool automatic = false;  // the running check was started by the frame
    bool check_running = false;
    bool install_running = false;
    std::optional<std::filesystem::path> installed;  // a newer program waits for a restart
};

// The speech set-up while it runs: the dictation target to start when it
// is done, and the percent shown last.
struct SpeechSetupRun {
    std::optional<dictation::DictationTarget> target;
    std::optional<std::uint8_t> shown_percent;
    std::uint32_t megabytes = 148;  // the download's size in the progress toast
};

// A task a Point & Ask answer suggested.
struct PointAskTask {
    std::string prompt;
    std::string agent;
    std::string project;
};

// A session just launched that the panel opens once the engine lists it.
struct AwaitedSession {
    std::string session;
    Instant deadline;
};

// The Ask task watch: the agent whose chat the Ask view follows.
struct AskWatch {
    std::optional<std::string> agent_id;
    std::optional<Instant> requested_at;
    std::optional<std::string> request_id;
};

class App {
public:
    // Builds the App: reads the state file, builds the view model and the
    // worker channel and starts the start-up services. Never fails.
    static std::unique_ptr<App> create(AppParts parts);
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    // One frame; asks the toolkit for the next one after 16 ms or 250 ms.
    void update();

    // Writes pyrvane-state.json from the preferences and turns.
    void save_state();

    void set_toast(std::string text);
    void set_toast(std::string text, std::chrono::milliseconds lasting);
    void show_toast(std::string_view text);
    // Starts the toast's time when the panel first shows it.
    void note_toast_drawn();

    void start_password_sign_in(std::string email, std::string password);
    void start_browser_sign_in(std::string provider);

    // Writes a request with the next "shell-<n>" id; none when the engine
    // is not ready or the write failed.
    std::optional<std::string> send_request(pv::json::Value request);
    void restart_engine();
    void stop_show_me();
    // The preferences the Settings window or the welcome guide edited
    // (Action::ApplyPrefs): each change with its side effect, then the
    // state file and the tray menu when anything changed (pref_changes.cpp).
    void apply_prefs(const model::Prefs& edited);
    // One change; false when it stopped early (refused, or it failed).
    bool apply_pref(PrefChange change);
    // Handles one engine event (see engine_events.cpp; results in
    // engine_results.cpp).
    void handle_engine_event(const pv::json::Value& event);

    // The panel, the activation words, the tray menu and the welcome guide
    // (panel_views.cpp).
    void set_view(std::optional<model::View> view);
    // Dismisses turns (Action::DismissTurns): rebuilds the inbox, saves the state file.
    void dismiss_turns(const std::vector<std::string>& keys);
    void request_chat_history();
    void update_tray_menu();
    void handle_activation(std::string_view word);
    void note_welcome_shown(std::uint64_t step);
    void finish_welcome();

    // Applies one user action (see actions.cpp).
    void apply_action(Action action);
    // Answering agents and cards, and replies (answers.cpp, replies.cpp).
    void answer_card(const std::string& card_id, std::int64_t revision, const model::CardAnswer& answer);
    void answer_agent(const std::string& agent_id, const std::string& prompt_id,
                      const model::AgentAnswer& answer);
    void reply(const std::string& agent_id);
    void paste_reply(const model::Agent& agent, std::string text);
    void open_link(const std::string& link);
    // Drops a dictation aimed at a reply to another agent (none: any reply).
    void keep_dictation_for(const std::optional<std::string>& agent_id);
    // Drops the set-up's target, the offer and the recording of a reply to an
    // agent that is no longer listed.
    void drop_dictation_for_gone(const model::TextSet& listed);
    // Asks the engine to install the harness again, showing it as installing.
    void retry_harness();
    // Keeps a harness failure back while the retry's spinner shows.
    void hold_harness_failure();
    // Asks on a worker whether the desktop shows notifications.
    void check_notifications_allowed();
    // The New Session form (new_session.cpp): opening it, the kind and its
    // models, the screenshot and the folder choices.
    void open_new_session();
    void choose_session_kind(const std::string& kind);
    // Forgets the kind's model list and asks the engine for it again.
    void request_models(const std::string& kind);
    void refresh_vesmark_models();
    // The model list of the kind the form shows is asked for once that kind
    // is known (the installed agents may come after the form opened), and a
    // request still unanswered at its time ends with a sentence.
    void run_model_timers();
    void set_session_screenshot(bool on);
    // A new screenshot, only while the form's switch is on.
    void retake_session_screenshot();
    void on_capture_result(std::uint64_t generation, pv::Result<std::filesystem::path> saved);
    void refresh_folder_choices();
    // The launch and its preview (launch.cpp). False when refused because
    // another launch is outstanding.
    bool launch_session(sessions::SessionLaunch launch);
    void show_launch_error(std::string text);
    void open_awaited_agent();
    void close_launch_preview();
    void retry_launch_in_terminal();
    void clear_launch_preview();
    // The account, update and maintenance actions (account_actions.cpp).
    void sign_out();
    void update_now();
    void refresh_toolkit(bool open_after);
    void on_toolkit_result(const pv::json::Value& event);
    void open_notification_settings();
    void open_agent_chat(const std::string& agent_id);
    // Dictation (dictation.cpp): the toggle that starts or stops a
    // recording for a target, the offer's answer, and dropping a recording.
    void start_dictation(dictation::DictationTarget target);
    void begin_recording(dictation::DictationTarget target);
    void answer_dictation_offer(bool yes);
    void cancel_dictation();
    // Handles one worker message (see worker_messages.cpp).
    void handle_worker_message(WorkerMessage message);
    void hide_window_by_title();
    // The Show me guide's events (show_guide.cpp).
    void handle_show_event(EventKind kind, const pv::json::Value& event);

    // Workers and their results (worker_messages.cpp, ask_results.cpp,
    // show_me_results.cpp, start_workers.cpp).
    AccountJob account_worker(std::uint64_t generation);
    void start_session_restore();
    void send_own_key_command(OwnKeyCommand command);
    void start_hooks_status();
    void run_hooks_command(std::string command);
    // Uninstall: the removal, and closing its result (start_workers.cpp).
    void uninstall();
    void dismiss_uninstall_result();
    // One install at a time; a toast unless it was started automatically.
    void start_update_install(updater::Release release, bool automatic);
    // Starts the installed desktop program (detached, `--restart-after` our
    // pid, without PYRVANE_ENGINE) and quits; a toast and no quit when it
    // cannot start (frame.cpp).
    void restart_into_new_version(const std::filesystem::path& program);
    // Agent sessions per kind, in order of first appearance (frame.cpp).
    std::vector<std::pair<std::string, std::uint64_t>> agents_per_kind() const;
    // Builds the diagnostics text and sends it; one report at a time.
    void send_logs_report();
    void on_signed_in();
    void run_uninstaller();
    void reset_point_ask();
    void reply_to_agent(const std::string& agent_id, std::string text);
    // Point & Ask's actions (point_ask_actions.cpp): choosing the region
    // again, the captured screen (a file) and the cropped region (PNG), the
    // questions, copying the answer, and sending to the chosen agent.
    void select_region();
    void on_region_captured(std::uint64_t generation, pv::Result<std::filesystem::path> captured);
    void save_region_screenshot(std::uint64_t generation, pv::Result<std::vector<std::uint8_t>> png);
    void ask_point_ask();
    void start_point_ask_worker(std::uint64_t turn_index, vesmark_ai::AskRequest request, std::string token);
    void use_own_key_fallback(std::uint64_t turn_index);
    void copy_point_ask_answer();
    void choose_point_ask_agent(const std::string& agent_id);
    void point_ask_to_agent();
    void show_dictation_setup_progress(std::uint8_t percent);
    // Show me's actions (show_me_actions.cpp): a run for a typed goal, the
    // step buttons' words, one AI round for each engine query, and the
    // switch to the maker's AI after the own key failed.
    void start_show_me(const std::string& goal);
    void send_show_me_action(const std::string& word);
    void run_show_me_round(const pv::json::Value& query);
    void retry_show_me_with_vesmark_ai();
    void set_show_me_failed(std::string text);
    // Adds `via` and `fix` of the last round to a guide object, when known.
    void add_ask_route_fields(pv::json::Value& object) const;

    WorkerSender worker_sender() const { return worker_channel_->sender(); }
    bool quit_requested() const { return quit_; }

    // Fields (the UI thread's).
    std::unique_ptr<EngineLink> engine;
    model::Model model;
    model::Inputs inputs;
    model::Turns turns;
    model::UiState ui;
    ui::AskMemory ask_memory;  // the Ask view's thumbnails, focus memo and paste latch
    ShowMeRun show_me;
    PendingTable pending;
    std::optional<std::string> history_request;  // the open chat's history request
    Instant history_requested_at;
    std::vector<Action> actions;
    std::optional<Instant> launch_settle_at;  // the launch preview is dropped
    std::optional<AwaitedSession> awaited_session;
    std::optional<sessions::SessionLaunch> harness_wait;  // a launch waiting for the harness install
    std::optional<sessions::SessionLaunch> retry_launch;  // the previewed launch, to run in a terminal
    std::uint64_t capture_generation = 0;                 // numbers New Session's screenshot requests
    std::optional<std::uint64_t> ask_launch_turn;         // the Ask turn that started the launch
    bool launch_dismissed = false;                        // the user left a launch that was still starting
    bool pill_hidden = false;                             // the user hid the edge pill
    bool welcome_open = false;                            // the welcome guide shows
    std::vector<TrayItem> tray_menu;                      // the tray menu as last handed to the tray
    // Files the open Ask thread into the saved conversations (set by Ask).
    std::function<void(App&)> archive_conversation;
    // The Settings and Welcome windows' screens, each drawing the whole
    // window (set by those screens; unset, the window stays empty).
    std::function<void(ui::ScreenContext&)> paint_settings;
    std::function<void(ui::ScreenContext&)> paint_welcome;
    // Asks where to point for a Show me capture (set by Show me).
    std::function<void(App&, const pv::json::Value&)> start_show_me_round =
        [](App& app, const pv::json::Value& query) { app.run_show_me_round(query); };
    // Starts the overlay session that captures the display (set by the
    // overlay; unset, nothing starts and no capture comes back).
    std::function<void(OverlayRequest, WorkerSender)> spawn_overlay_session;
    // The windows' state across frames (app/windows/).
    windows::WindowState windows;
    assistant::AssistantState ask;
    AskWatch ask_watch;
    PointAskRun point_ask;
    UpdateRun updates;
    DictationRun dictation;
    std::optional<std::string> uninstall_bundle;
    std::optional<os::AccountSession> account_session;
    std::shared_ptr<std::atomic<std::uint64_t>> account_generation =
        std::make_shared<std::atomic<std::uint64_t>>(1);
    std::optional<std::uint64_t> account_job;
    std::optional<std::string> pending_activation;
    std::optional<std::string> clipboard_text;  // text waiting for the clipboard
    std::vector<Instant> restart_log;           // engine restarts, oldest first
    std::optional<Instant> welcome_at;          // the welcome window opens
    std::optional<Instant> panel_opened_at;     // for the fast frames after opening
    bool pill_dragging = false;                 // the pill's drag, snap and hover,
    bool pill_animating = false;                // kept by the pill window
    bool pill_hovered = false;
    bool pill_acted = false;  // a click on the pill pushed this frame's first actions
    bool task_control_sending = false;
    std::string control_action;       // the word of the task-control request on its way
    bool engine_stopped = false;      // the uninstall stopped the engine
    bool toolkit_open_after = false;  // open the tool list when the next refresh succeeds
    Instant started_at;
    // A toast lasts its time from the frame that first drew it; one the
    // closed panel never draws lapses that long after it was set.
    std::optional<Instant> toast_until;
    std::chrono::milliseconds toast_time{4000};
    bool toast_drawn = false;
    // "Try again" on the harness shows its spinner at least this long; a
    // failure that comes sooner waits here.
    std::optional<Instant> harness_try_until;
    std::optional<model::HarnessStatus> harness_held;
    std::uint64_t request_counter = 0;
    std::uint64_t frames = 0;
    float scale = 1.0f;
    bool engine_ready = false;

    // The workers' side of the App: the backends they run, the long-lived
    // key-store and own-key workers, the own key they share with the asks,
    // and what the results of Ask, Point & Ask, dictation and Show me keep.
    std::shared_ptr<worker::Backends> backends;
    std::shared_ptr<worker::OwnKeySlot> own_key_slot = std::make_shared<worker::OwnKeySlot>();
    worker::KeyStoreBox::Sender key_store_sender;
    worker::OwnKeyBox::Sender own_key_sender;
    HandOffs hand_offs;
    std::optional<updater::Release> latest_release;  // kept for a later install
    std::optional<SpeechSetupRun> speech_setup;
    std::optional<PointAskTask> point_ask_task;
    std::map<std::uint64_t, vesmark_ai::AskRequest> point_ask_pending;  // by turn index, for a retry
    std::optional<std::vector<std::uint8_t>> point_ask_picture;         // the selected region, PNG
    std::optional<os::SharedCapture> point_ask_frozen;                  // the select window's frozen display
    bool point_ask_frozen_changed = false;                              // its texture is to be uploaded again
    std::optional<assets::Texture> frozen_texture;                      // "point-ask/frozen", while selecting
    ui::select::SelectState select_state;                               // the Select window's gesture
    ui::point_ask::CardMemory card_memory;  // the card's preview and conversation memory

    const Clock& clock() const { return *clock_; }
    Services& services() { return *services_; }
    const AppFolders& folders() const { return folders_; }

private:
    App(AppParts& parts);
    void take_engine_messages();
    void handle_engine_death(const pv::Error& error);
    void run_timers();
    void run_ask_timers();
    void run_update_timers();
    std::chrono::milliseconds next_frame_after() const;
    // The windows of the frame (window_frame.cpp).
    void run_windows(windows::WindowLayer& layer);
    void show_panel_window(windows::WindowLayer& layer, bool capture_pending);
    void show_select_window(windows::WindowLayer& layer, bool capture_pending);
    void select_region(windows::WindowLayer& layer);
    void show_menu_window(windows::WindowLayer& layer);
    void show_dialogs(windows::WindowLayer& layer);
    void show_overlay_window(windows::WindowLayer& layer);
    void start_point_ask();

    // The engine events' cases (engine_events.cpp) and the results
    // (engine_results.cpp).
    void on_hello(const pv::json::Value& event);
    void on_snapshot(const pv::json::Value& event);
    void on_cards(const pv::json::Value& event);
    void on_routines(const pv::json::Value& event);
    void on_harness(const pv::json::Value& event);
    void on_installed(const pv::json::Value& event);
    void handle_result(EventKind kind, const pv::json::Value& event);
    void on_reply_result(PendingRequest entry, const pv::json::Value& event);
    void on_launch_result(const pv::json::Value& event);
    void on_history_result(const std::string& id, const pv::json::Value& event);
    std::string agent_name(const std::string& agent_id) const;

    // The inbox's turn bookkeeping (inbox_turns.cpp).
    void reconcile_turns(const std::vector<model::Agent>& agents, double now_ms);
    model::Inbox build_inbox();
    bool refresh_inbox_turns();
    // Ask's task watch (ask_task_services.cpp).
    void watch_ask_tasks();
    void ask_launch_result(std::uint64_t turn_id, pv::Result<std::optional<std::string>> outcome);
    void capture_analytics(std::string_view event, bool task);

    // The desktop's own worker results (worker_messages.cpp).
    void on_account_result(WorkerMessage::AccountResult& m);
    void on_own_key_result(WorkerMessage::OwnKeyResult& m);
    void on_update_checked(WorkerMessage::UpdateChecked& m);
    void on_update_installed(WorkerMessage::UpdateInstalled& m);
    void on_logs_outcome(WorkerMessage::LogsOutcome& m);

    std::shared_ptr<Toolkit> toolkit_;
    std::shared_ptr<Clock> clock_;
    std::unique_ptr<Services> services_;
    AppFolders folders_;
    std::unique_ptr<Channel<WorkerMessage>> worker_channel_;
    // Warms the local time offset at start. Joined when the App ends: the
    // time zone database it reads is torn down when the program exits.
    std::thread offset_warmup_;
    bool quit_ = false;
};

// The clear colour of every window: fully transparent.
std::array<float, 4> transparent_clear_color();

}  // namespace app
