/*
 * Turns the desktop program's arguments into one action. desktop_main first waits for any process
 * named by --restart-after. It then runs the first one-shot option it checks (help, desktop check,
 * launcher, engine check, fixture) and returns. Otherwise it picks a start page word and either
 * hands it to a running instance or starts the GUI through the EntryTasks callbacks. Every option
 * lookup goes through find_option and value_after, which match whole arguments exactly and take
 * the first occurrence.
 */
#include "app/command_line.h"

#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>
#include <thread>

#include "common/json/writer.h"
#include "model/settings.h"
#include "os/desktop_check.h"
#include "os/engine/engine.h"
#include "os/single_instance/single_instance.h"
#include "updater/install_launcher.h"

namespace app {
namespace {

// How long check_sidecar waits for the engine's first message before reporting a timeout.
constexpr std::chrono::seconds kHelloWait{10};

struct HelpEntry {
    std::string_view entry;
    std::string_view description;
};

// Rows of help_text in printed order. Entries shorter than 21 characters are padded to that
// column; the long --fixture entry gets a three-space gap instead.
constexpr HelpEntry kHelp[] = {
    {"(no option)", "Start Pyrvane, or show the running one"},
    {"--new-session", "Open New Session"},
    {"--point-ask", "Start Point & Ask"},
    {"--ask", "Open Ask Pyrvane"},
    {"--connections", "Open Vesmark (account and Vesmark Desktop)"},
    {"--settings", "Open Settings"},
    {"--welcome", "Open the welcome guide"},
    {"--check-sidecar", "Verify that Pyrvane's engine starts and answers"},
    {"--check-desktop", "Verify desktop portals"},
    {"--install-launcher", "Install the application launcher"},
    {"--fixture FILE.json [--out FILE.png] [--scale 1|2]", "Render one surface from a saved model"},
};

struct PageOption {
    std::string_view option;
    std::string_view word;
};

// start_page_word checks these rows in this order, so the earliest row present wins. For example,
// --settings together with --ask gives "ask". --help-page maps to the same word as --welcome.
constexpr PageOption kPages[] = {
    {"--new-session", "new"},         {"--point-ask", "capture"}, {"--ask", "ask"},
    {"--connections", "connections"}, {"--settings", "settings"}, {"--welcome", "welcome"},
    {"--help-page", "welcome"},
};

// Returns the argument right after the first occurrence of `option`, or none when the option is
// absent or is the last argument. The next argument is taken as is even if it is itself an option:
// "--out --scale" yields "--scale".
std::optional<std::string> value_after(const Args& args, std::string_view option) {
    auto at = find_option(args, option);
    if (!at || *at + 1 >= args.size()) return std::nullopt;
    return args[*at + 1];
}

pv::Status install_launcher(std::ostream& out) {
    std::error_code ec;
    // The bundle folder is the directory holding the running executable, found through the
    // /proc/self/exe link.
    auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return pv::Error(ec.message());
    if (!self.has_parent_path()) return pv::Error("no bundle folder");
    PV_TRY(updater::install_launcher(self.parent_path()));
    out << "Application launcher installed\n";
    return pv::ok();
}

pv::Status check_desktop(std::ostream& out, const std::function<bool()>& notifications_allowed) {
    // The report goes through to_sorted and is printed as one compact JSON line.
    auto report = PV_TRY(os::print_desktop_check(notifications_allowed));
    out << pv::json::compact(pv::json::to_sorted(report)) << "\n";
    return pv::ok();
}

// Without --restart-after there is nothing to wait for. With it, the next argument must parse as a
// decimal process id, and the call blocks until that process ends or the default 30 s limit fails
// it.
pv::Status restart_after(const Args& args) {
    auto at = find_option(args, "--restart-after");
    if (!at) return pv::ok();
    if (*at + 1 >= args.size()) return pv::Error("missing restart process");
    auto pid = PV_TRY(parse_u32(args[*at + 1]));
    return wait_for_process_end(pid);
}

}  // namespace

// Linear scan that returns the first matching index, so later duplicates are ignored.
std::optional<std::size_t> find_option(const Args& args, std::string_view option) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == option) return i;
    }
    return std::nullopt;
}

std::string help_text() {
    std::string out = "Vesmark Pyrvane\n";
    for (const auto& [entry, description] : kHelp) {
        std::string padded(entry);
        if (padded.size() < 21) {
            padded.resize(21, ' ');
        } else {
            padded += "   ";
        }
        out += "  " + padded + std::string(description) + "\n";
    }
    return out;
}

// Parses digit by digit into 64 bits so that overflow is visible. After passing 0xFFFFFFFF it
// stops accumulating but still checks every character. So "+42" gives 42, "4294967296" fails as
// too large, "-1" fails on an invalid digit, and "99999999999x" reports the invalid digit rather
// than the size.
pv::Result<std::uint32_t> parse_u32(std::string_view text) {
    if (text.empty()) return pv::Error("cannot parse integer from empty string");
    if (text.front() == '+') text.remove_prefix(1);
    if (text.empty()) return pv::Error("invalid digit found in string");
    std::uint64_t value = 0;
    bool too_large = false;
    for (char c : text) {
        if (c < '0' || c > '9') return pv::Error("invalid digit found in string");
        // Once overflow is seen, accumulation stops, which keeps the 64-bit value from wrapping on
        // very long digit strings.
        if (!too_large) {
            value = value * 10 + static_cast<std::uint64_t>(c - '0');
            if (value > 0xFFFFFFFFu) too_large = true;
        }
    }
    if (too_large) return pv::Error("number too large to fit in target type");
    return static_cast<std::uint32_t>(value);
}

// Accepts an optional sign, then case-insensitive inf, infinity or nan, or a number that
// from_chars consumes completely. A second sign, as in "+-1" or "--1", is rejected.
pv::Result<float> parse_f32(std::string_view text) {
    if (text.empty()) return pv::Error("cannot parse float from empty string");
    std::string_view body = text;
    bool negative = false;
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    std::string lower;
    // This lowercased copy is used only to match the inf and nan words; the number itself is
    // parsed from the original body.
    for (char c : body) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    float value = 0;
    if (lower == "inf" || lower == "infinity") {
        value = INFINITY;
    } else if (lower == "nan") {
        value = NAN;
    } else {
        if (body.empty() || body.front() == '+' || body.front() == '-')
            return pv::Error("invalid float literal");
        // from_chars can stop early, so the end must reach the last character: "1.5x" fails.
        auto [end, ec] = std::from_chars(body.data(), body.data() + body.size(), value);
        if (end != body.data() + body.size() || ec == std::errc::invalid_argument) {
            return pv::Error("invalid float literal");
        }
        // A magnitude out of float range is reparsed in double precision and narrowed to float
        // instead of failing.
        if (ec == std::errc::result_out_of_range) {
            double d = std::strtod(std::string(body).c_str(), nullptr);
            value = static_cast<float>(d);
        }
    }
    // The sign is applied last, so "-inf" and "-nan" are accepted too.
    return negative ? -value : value;
}

// Reads /proc/<pid>/stat, where a missing file means the process is gone. The state letter comes
// two characters after the last ")", because the parenthesised command name may itself contain
// ")". Zombie (Z) and dead (X) count as ended.
bool process_running(std::uint32_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    if (!in) return false;
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    auto close = stat.rfind(')');
    if (close == std::string::npos || close + 2 >= stat.size()) return false;
    char state = stat[close + 2];
    return state != 'Z' && state != 'X';
}

// Polls process_running every 100 ms against a steady-clock deadline. A process that is already
// gone returns at once without sleeping.
pv::Status wait_for_process_end(std::uint32_t pid, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (process_running(pid)) {
        if (std::chrono::steady_clock::now() >= deadline)
            return pv::Error("Previous Pyrvane process did not exit");
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return pv::ok();
}

// --fixture needs a path. --out, when present, needs a path; without it the PNG is the JSON path
// with its extension replaced, so a/b.json gives a/b.png. --scale, when present, must parse as a
// float from 0.5 to 4; without it the scale stays 1.
pv::Result<FixtureRequest> fixture_request(const Args& args) {
    FixtureRequest request;
    auto json = value_after(args, "--fixture");
    if (!json) return pv::Error("--fixture requires a JSON path");
    request.json = *json;
    // Presence is checked separately, so --out as the last argument fails instead of falling back
    // to the derived name.
    if (find_option(args, "--out")) {
        auto png = value_after(args, "--out");
        if (!png) return pv::Error("--out requires a PNG path");
        request.png = *png;
    } else {
        request.png = request.json;
        request.png.replace_extension("png");
    }
    if (find_option(args, "--scale")) {
        auto scale = value_after(args, "--scale");
        if (!scale) return pv::Error("--scale requires 1 or 2");
        request.scale = PV_TRY(parse_f32(*scale));
        // 1 and 2 are the usual densities; 1.5 and the like pass, nonsense does not.
        if (!(std::isfinite(request.scale) && request.scale >= kLeastScale && request.scale <= kLargestScale))
            return pv::Error("--scale requires 1 or 2");
    }
    return request;
}

// Returns "show" when no page option is present.
std::string start_page_word(const Args& args) {
    for (const auto& [option, word] : kPages) {
        if (find_option(args, option)) return std::string(word);
    }
    return "show";
}

pv::Status check_sidecar(std::ostream& out) {
    // Starts the engine with an empty argument and takes its first message within kHelloWait as
    // the hello.
    auto engine = PV_TRY(os::Engine::start(""));
    auto message = engine->receive_for(kHelloWait);
    if (!message) return pv::Error("timed out waiting on channel");
    // A received message may be an error instead of JSON; that error becomes the result.
    if (auto* error = std::get_if<pv::Error>(&*message)) return *error;
    const auto& event = std::get<pv::json::Value>(*message);
    const auto* type = event.find("type");
    const auto* protocol = event.find("protocol");
    bool hello = type != nullptr && type->is_string() && type->as_string() == "hello";
    // The protocol must be stored as an unsigned integer equal to 3; other number kinds fail even
    // when they hold the same value.
    bool three = protocol != nullptr && protocol->is_number() &&
                 protocol->num_kind() == pv::json::NumKind::U64 && protocol->as_u64() == 3;
    if (!hello || !three) return pv::Error("unsupported engine protocol");
    const auto* version = event.find("version");
    // Missing fields print as null, as in "protocol 3, engine null".
    auto as_json = [](const pv::json::Value* v) {
        return v == nullptr ? std::string("null") : pv::json::compact(pv::json::to_sorted(*v));
    };
    out << "Sidecar connected: protocol " << as_json(protocol) << ", engine " << as_json(version) << "\n";
    return pv::ok();
}

// The restart wait comes first, so a relaunch never overlaps its predecessor; then --help, then
// the one-shot checks in this order. Single-instance handling and the GUI start only when none of
// them applies.
pv::Status desktop_main(const Args& args, std::ostream& out, const EntryTasks& tasks) {
    PV_TRY(restart_after(args));
    if (find_option(args, "--help")) {
        out << help_text();
        return pv::ok();
    }
    if (find_option(args, "--check-desktop")) return check_desktop(out, tasks.notifications_allowed);
    if (find_option(args, "--install-launcher")) return install_launcher(out);
    if (find_option(args, "--check-sidecar")) return check_sidecar(out);
    if (find_option(args, "--fixture")) {
        auto request = PV_TRY(fixture_request(args));
        return tasks.run_fixture(request);
    }
    std::string word = start_page_word(args);
    // This process holds the single-instance name from here on (or, unsettled,
    // starts anyway and its server says why it cannot listen).
    if (os::hand_over_or_claim(word) == os::StartRole::Delivered) return pv::ok();
    // Unreadable settings fall back to the default terminal instead of stopping startup.
    auto settings = model::Settings::load();
    std::string terminal = settings.ok() ? settings->terminal : model::Settings::default_settings().terminal;
    std::optional<std::string> page;
    // The word "show" is passed on as no page.
    if (word != "show") page = word;
    return tasks.run_gui(terminal, page);
}

}  // namespace app
