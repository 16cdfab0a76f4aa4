// The whole report text: the header, the app's details, a listing of the
// support folder, the agents' sections, the ends of the five logs, then the
// privacy pass and the size limit (report/redact.h). Nothing here fails:
// whatever cannot be read is left out.
#pragma once

#include <array>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace report {

inline constexpr std::size_t kLogTail = 1'000'000;  // bytes kept of each log

// The logs, relative to the support folder, in the report's order.
inline constexpr std::array<std::string_view, 5> kLogFiles = {
    "logs/app.log", "logs/engine.log", "logs/engine-previous.log", "vesmark-bus.log", "cua-driver.log",
};

struct ReportParts {
    std::string code;         // "PYR-" and 8 hexadecimal digits
    std::string app;          // the --app value
    std::string app_version;  // the --app-version value
    std::string details;      // the app's own text
    std::string agents_text;  // the agents' sections
};

// Where and when the report is made.
struct ReportPlace {
    std::filesystem::path support;  // the support folder
    std::string home;               // the home folder's text, hidden as "~"
    std::string system;             // the System line's name
    std::timespec now{};            // the header's time
};

// This computer's place: the support folder, the home folder, the
// os-release name and the clock.
ReportPlace this_place();

// The header, details, folder listing, agents text and logs, unredacted.
std::string assemble(const ReportParts& parts, const ReportPlace& place);

// assemble, then redact with the place's home folder.
std::string gather_logs(const ReportParts& parts, const ReportPlace& place);
std::string gather_logs(const ReportParts& parts);

}  // namespace report
