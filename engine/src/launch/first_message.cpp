/*
 * Builds the first message sent to a launched agent and gets it to the agent.
 * compose_first_message joins the prompt (or a fallback opening), the attachments and the tool
 * paragraphs, then wraps the result in the closing paragraph about the computer. For the kinds
 * first_message_typed lists, deliver_first_message loops over ReadinessPoller::look. Each look
 * finds the agent's process inside the pty session and reads its screen, and the message is typed
 * once that screen holds still or the settle time has passed. confirm_started covers the other
 * kinds: it watches the session briefly, so an agent that exits at once is reported instead of a
 * start.
 */
#include "launch/first_message.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>
#include <thread>

#include "cards/text_checks.h"
#include "common/utf8.h"
#include "launch/foreground.h"
#include "launch/typing.h"
#include "model/kind_names.h"
#include "platform/process_info.h"
#include "procs/classify.h"
#include "procs/process_tree.h"
#include "procs/system_info.h"
#include "pty/client.h"
#include "pty/session_alive.h"
#include "pty/session_files.h"

namespace launch {

namespace {

namespace fs = std::filesystem;
using model::AgentKind;
using Clock = std::chrono::steady_clock;

// [SECTION] texts

constexpr std::string_view kScreenshotOpening =
    "Take a look at the screenshot below, then wait for my instructions.";
constexpr std::string_view kImagesOpening = "Take a look at the images below, then wait for my instructions.";
constexpr std::string_view kTaskTools =
    "You have Pyrvane's tools (pyrvane): when you need the person to decide something, use ask_person "
    "instead of "
    "asking in your reply; when a step needs them (signing in, a code, a payment, anything physical), use "
    "hand_off "
    "or need_sign_in; keep them posted with set_status and set_steps; and finish with show_result.";

// The closing paragraph in its Linux form: the system, an example path, the
// search across the computer and how a step runs with administrator rights.
std::string closing(std::string_view message, std::string_view folder) {
    // The message comes first, then a blank line and the parenthesised paragraph; the placeholders
    // receive, in order, the system name, the task folder, an example absolute path, the search
    // hint and the elevation hint.
    return fmt::format(
        "{}\n\n(Started from Vesmark Pyrvane on {}. You're in {}. When you mention a file or folder, give "
        "its full "
        "absolute path (like {}), not a relative one, so it can be opened directly. If the task is about "
        "something "
        "outside this folder, look for it across {}. You don't run as administrator: when a step needs it "
        "(installing or removing a program, a system setting), run just that step with {}, and tell them to "
        "look "
        "for that prompt. End with a short summary of what you did or found.)",
        message, "Linux", folder, "/home/name/Documents/file.pdf",
        "the computer (for example with find under the home folder)", "pkexec (Linux asks them to allow it)");
}

std::string_view trim(std::string_view s) { return cards::trim_white_space(s); }

// Every path shown in the message goes through this one conversion to text.
std::string path_text(const std::filesystem::path& p) { return pv::utf8_lossy(p.string()); }

}  // namespace

// [SECTION] composition

std::optional<std::string> compose_first_message(const FirstMessageParts& p) {
    std::string m;
    // The prompt is trimmed before the emptiness test, so a prompt of only white space counts as
    // none and falls through to the screenshot or images opening; with none of the three the
    // function returns nullopt and nothing else is read.
    const std::string_view prompt = p.prompt ? trim(*p.prompt) : std::string_view();
    if (!prompt.empty())
        m = prompt;
    else if (p.screenshot)
        m = kScreenshotOpening;
    else if (!p.images.empty())
        m = kImagesOpening;
    else
        return std::nullopt;

    // Each section is set off from the text before it by one blank line; the order of the ifs
    // below is the order of the paragraphs in the message.
    auto section = [&m](std::string_view text) { m += fmt::format("\n\n{}", text); };
    // Context is trimmed, and it is skipped when trimming leaves nothing.
    if (p.context && !trim(*p.context).empty()) section(trim(*p.context));
    if (p.screenshot)
        m += fmt::format("\n\nFor context, a screenshot of my screen when I started this session: {}",
                         path_text(*p.screenshot));
    // One image gets a single sentence with its path; two or more get a header line and then one
    // "- path" line each, in the order given, e.g. three images give the header and three bullet
    // lines.
    if (p.images.size() == 1) {
        m += fmt::format("\n\nAn image I added (open it to see it): {}", path_text(p.images[0]));
    } else if (p.images.size() > 1) {
        m += "\n\nImages I added (open them to see them):";
        for (const auto& image : p.images) m += fmt::format("\n- {}", path_text(image));
    }
    if (p.bus_name)
        section(
            fmt::format("You're connected to Vesmark Bus as \"{}\", together with the other agents Pyrvane "
                        "started on this "
                        "computer. Use its tools (list_peers, message_peer, check_inbox, and the task tools) "
                        "to coordinate with "
                        "them, and check your inbox when you finish a step.",
                        *p.bus_name));
    // The guidance paragraph is added as given, with no trimming and no emptiness test.
    if (p.tool_guidance) section(*p.tool_guidance);
    if (p.card_tools) section(kTaskTools);
    // The toolkit list begins on the line right after its header, not after a blank line, and only
    // when something is left after trimming.
    if (p.toolkit && !trim(*p.toolkit).empty())
        m += fmt::format(
            "\n\nWhat this computer already has (from Pyrvane's toolkit list; prefer these over installing "
            "new "
            "tools):\n{}",
            trim(*p.toolkit));
    // Every non-null result ends with the closing paragraph, naming folder as the place the agent
    // is in.
    return closing(m, p.folder);
}

// True for exactly the ten kinds listed; any other kind falls to false and so takes its message on
// the command line.
bool first_message_typed(AgentKind kind) {
    switch (kind) {
        case AgentKind::Cursor:
        case AgentKind::Qwen:
        case AgentKind::Goose:
        case AgentKind::Aider:
        case AgentKind::Amp:
        case AgentKind::Copilot:
        case AgentKind::Kimi:
        case AgentKind::Droid:
        case AgentKind::Crush:
        case AgentKind::Auggie: return true;
        default: return false;
    }
}

// [SECTION] readiness

struct ReadinessPoller::State {
    // The detail cache lives in the state so process_tree can reuse it across every look made by
    // one poller.
    AgentKind kind = AgentKind::Claude;
    std::string session;
    procs::SystemInfo system = procs::SystemInfo::real();
    procs::DetailCache cache;
};

ReadinessPoller::ReadinessPoller(AgentKind kind, std::string session) : state_(std::make_unique<State>()) {
    state_->kind = kind;
    state_->session = std::move(session);
}

ReadinessPoller::~ReadinessPoller() = default;

// Returns a look with alive false and no error when the session can't be asked but has left its
// end mark; any other failure of pty::info is passed up as the error.
pv::Result<ReadinessLook> ReadinessPoller::look() {
    State& s = *state_;
    ReadinessLook out;
    auto asked = pty::info(s.session);
    if (!asked.ok()) {
        // A host ends with its program when nobody watches: its end mark
        // says the program exited, which the host can no longer answer.
        std::error_code ec;
        // The name is validated before it is used in a path under the state directory; an exists
        // check that fails (ec set) counts as no mark.
        if (pty::valid_session_name(s.session) && fs::exists(pty::state_dir() / (s.session + ".ended"), ec))
            return out;
        return std::move(asked).error();
    }
    const model::Info& info = *asked;
    out.alive = info.alive;
    // A dead session gives alive false with no agent and no screen.
    if (!info.alive) return out;

    const procs::ProcTable table = procs::process_tree(s.system, s.cache);
    // Table order: ascending pids, so that the choice does not depend on the map.
    std::vector<const procs::ProcEntry*> entries;
    for (const auto& [pid, e] : table) entries.push_back(&e);
    std::sort(entries.begin(), entries.end(), [](auto* a, auto* b) { return a->pid < b->pid; });
    for (const procs::ProcEntry* e : entries) {
        // A process is in the session when it is the session's child or has the child among its
        // ancestors, e.g. with child 400 a shell that starts the agent as 412 makes 412 count.
        const auto chain = procs::ancestor_chain(table, e->pid);
        std::vector<std::uint32_t> ancestors;
        for (const procs::ProcEntry* a : chain) ancestors.push_back(a->pid);
        const bool in_session = e->pid == info.child_pid || std::find(ancestors.begin(), ancestors.end(),
                                                                      info.child_pid) != ancestors.end();
        if (!in_session) continue;
        // The process is read afresh; one that vanished after the table was built is skipped.
        const auto fresh = platform::process_info(e->pid);
        if (!fresh) continue;
        if (procs::classify_command_line(*e) != s.kind) continue;
        const std::optional<std::string> table_path =
            e->exe ? std::optional<std::string>(pv::utf8_lossy(e->exe->string())) : std::nullopt;
        // The table's executable path, made into text the same way, must equal the fresh path; a
        // path present on one side and missing on the other also counts as a mismatch.
        if (fresh->path != table_path) continue;
        model::Agent agent;
        // The id joins the kind's word, the pid and the start time, so a reused pid with a new
        // start time gives a different id.
        agent.id = fmt::format("{}:{}:{}", model::word(s.kind), e->pid, e->start);
        agent.kind = s.kind;
        agent.handle = std::string(model::word(s.kind));
        agent.pid = e->pid;
        agent.start_time = e->start;
        agent.tty = e->tty;
        agent.program_name = e->name;
        agent.route.via = model::Route::Pty{s.session};
        agent.can_reply = true;
        agent.live = true;
        // The record goes through the same session check used before typing, against the fresh
        // process, the session facts and the ancestors gathered above; a failing candidate is
        // skipped and the next pid is tried.
        if (!check_pty_session(agent, *fresh, info, ancestors).ok()) continue;
        out.agent = std::move(agent);
        // Because the entries are sorted, the lowest pid that passes is the one kept.
        break;
    }
    // The screen is read only when an agent was found, and a screen error then fails the whole
    // look.
    if (out.agent) out.screen = PV_TRY(pty::screen(s.session));
    return out;
}

// Polls every 100 ms until window has passed, remembering the last non-empty line seen on any
// screen read so far, so the error can quote what the agent showed before it exited.
pv::Status confirm_started(AgentKind kind, const std::string& session, std::chrono::milliseconds window) {
    constexpr auto kPoll = std::chrono::milliseconds(100);
    const Clock::time_point end = Clock::now() + window;
    std::string last_line;  // the last line with text on the agent's screen
    for (;;) {
        bool alive = true;
        auto asked = pty::info(session);
        if (asked.ok()) {
            alive = asked->alive;
            if (auto screen = pty::screen(session); screen.ok()) {
                std::string_view rest = *screen;
                while (!rest.empty()) {
                    const std::size_t nl = rest.find('\n');
                    const std::string_view line = trim(rest.substr(0, nl));
                    if (!line.empty()) last_line = std::string(line);
                    // When no newline is left, the remainder was the last line and the loop stops.
                    rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
                }
            }
        } else {
            std::error_code ec;
            // When the session can't be asked, only its end mark decides: a mark means exited, and
            // anything else returns success at once.
            alive = !(pty::valid_session_name(session) &&
                      fs::exists(pty::state_dir() / (session + ".ended"), ec));
            if (alive) return pv::ok();  // the session cannot be asked: nothing to tell
        }
        if (!alive) {
            pv::Error e(fmt::format("{} exited", kind_program(kind)));
            // The quoted line is cut to its first 300 bytes before it goes into the error's
            // causes.
            if (!last_line.empty()) e.causes.push_back(pv::utf8_lossy(last_line.substr(0, 300)));
            return e;
        }
        // The deadline is tested after the screen is read, so even a zero window gets one look.
        if (Clock::now() >= end) return pv::ok();
        std::this_thread::sleep_for(kPoll);
    }
}

pv::Status deliver_first_message(AgentKind kind, const std::string& session, const std::string& message,
                                 const ReadinessTiming& timing) {
    const std::string program(kind_program(kind));
    ReadinessPoller poller(kind, session);
    const Clock::time_point start = Clock::now();
    bool seen = false;  // the agent passed the checks at the last look
    Clock::time_point first_seen;
    std::string last_screen;
    int stable = 0;
    for (;;) {
        // The limit is measured from the start of the call and tested before each sleep, so one
        // slow look can run past it.
        if (Clock::now() - start >= timing.limit)
            return pv::Error(fmt::format(
                "{} didn't finish starting within 30 s; type your message in its window", program));
        std::this_thread::sleep_for(timing.poll);
        // A failing look, such as a session that can't be asked or a screen that can't be read,
        // ends the wait with that error.
        const ReadinessLook look = PV_TRY(poller.look());
        if (!look.alive) return pv::Error(fmt::format("{} exited", program));
        // While no agent passes the checks, the settle clock is reset and the stability count
        // restarts at 1.
        if (!look.agent) {
            seen = false;
            stable = 1;
            continue;
        }
        const Clock::time_point now = Clock::now();
        // first_seen marks the start of the current unbroken run of looks that found the agent.
        if (!seen) first_seen = now;
        seen = true;
        const std::string& screen = *look.screen;
        bool ready = false;
        // With the default three stable_polls and a steady non-empty screen, the first look stores
        // it and stable becomes 1 after the increment. The next two looks see the same screen with
        // stable at 1 and 2, and the fourth sees 3 and is ready. A changed or blank screen is
        // stored and resets stable to 0.
        if (!trim(screen).empty() && screen == last_screen) {
            ready = stable >= timing.stable_polls;
        } else {
            last_screen = screen;
            stable = 0;
        }
        // Whatever the screen does, the message is typed once settle has passed since first_seen.
        if (!ready && now - first_seen >= timing.settle) ready = true;
        if (ready) {
            // The message is typed into the agent record from this very look, and a typing failure
            // is returned as it is.
            TypingStatus typed = type_text(*look.agent, message);
            if (!typed.ok()) return typed.error();
            return pv::ok();
        }
        ++stable;
    }
}

}  // namespace launch
