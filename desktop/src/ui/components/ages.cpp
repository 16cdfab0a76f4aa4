/*
 * Turns times, paths and agent states into the short strings and widths the rows draw. The two age
 * functions share age_seconds, so a time in the future reads as zero seconds.
 */
#include "ui/components/ages.h"

#include <algorithm>
#include <cmath>

#include "model/time_text.h"
#include "ui/text/layout.h"

namespace components {

namespace {

long long age_seconds(double then_ms, double now_ms) {
    // Clamped at zero before flooring, so a then later than now counts as 0 seconds rather than a
    // negative age.
    return static_cast<long long>(std::floor(std::max((now_ms - then_ms) / 1000.0, 0.0)));
}

std::string_view trim_separators(std::string_view s) {
    while (!s.empty() && (s.back() == '/' || s.back() == '\\')) s.remove_suffix(1);
    return s;
}

}  // namespace

std::string relative_age(std::optional<double> time_ms, double now_ms) {
    if (!time_ms) return {};
    const long long n = age_seconds(*time_ms, now_ms);
    if (n < 60) return "now";
    if (n < 3600) return std::to_string(n / 60) + "m";
    if (n < 86400) return std::to_string(n / 3600) + "h";
    // Integer division truncates: 7,200 s gives "2h", and 172,799 s gives "1d".
    return std::to_string(n / 86400) + "d";
}

std::optional<std::string> recent_age(std::string_view updated, double now_ms) {
    const auto then = model::parse_rfc3339_ms(updated);
    if (!then) return std::nullopt;
    const long long n = age_seconds(*then, now_ms);
    struct Step {
        long long below;   // seconds
        long long unit;    // seconds per unit
        const char* word;  // unit word
    };
    static constexpr Step kSteps[] = {
        {60, 1, "s"},         {3600, 60, "m"},        {86400, 3600, "h"},
        {604800, 86400, "d"}, {2592000, 604800, "w"}, {31536000, 2592000, "mo"},
    };
    // Steps are checked in ascending order, so the first step whose bound exceeds the age picks
    // the unit; e.g. 10 days, 864,000 s, passes the day bound and gives 864000 / 604800 = "1w
    // ago".
    for (const Step& s : kSteps) {
        if (n < s.below) return std::to_string(n / s.unit) + s.word + " ago";
    }
    return std::to_string(n / 31536000) + "y ago";
}

std::string path_file_name(std::string_view path, std::string_view home) {
    const std::string_view p = trim_separators(path);
    // Both sides lose trailing separators before the comparison, so "/home/u/" matches a home of
    // "/home/u".
    if (p == trim_separators(home)) return "Home folder";
    const std::size_t cut = p.find_last_of("/\\");
    // Without any separator the trimmed path is returned whole; "C:\code\proj\" gives "proj".
    return std::string(cut == std::string_view::npos ? p : p.substr(cut + 1));
}

std::string_view state_chip_word(model::AgentState state) {
    switch (state) {
        case model::AgentState::Working: return "Working";
        case model::AgentState::Waiting: return "Your turn";
        case model::AgentState::Idle: return "Idle";
        case model::AgentState::NeedsInput: return "Needs you";
        case model::AgentState::Unknown: return "Running";
    }
    // Reached only for a value outside the enumerators.
    return "Running";
}

float state_chip_width(std::optional<model::AgentState> state) {
    if (state)
        return text::layout_line(state_chip_word(*state), theme::Face::Medium, 11.0f, {}).size.x + 11.0f;
    return text::layout_line("Recent", theme::Face::Medium, 10.5f, {}).size.x + 14.0f;
}

}  // namespace components
