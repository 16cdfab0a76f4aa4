// Small texts and lists the screens share: the New Session form's folder
// choices and the line that tells how sending the logs went.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "model/agents/agent.h"
#include "model/prefs.h"

namespace model {

// The maker's web site: the domain the link card names where Vesmark Desktop
// is to be had, and the address the "Get Vesmark" button opens.
inline constexpr std::string_view kVesmarkSiteDomain = "vesmark.com";

// The support address on that domain, which the logs texts, the problem
// report and its fallback toast name.
inline constexpr std::string_view kSupportEmail = "support@vesmark.com";
static_assert(kSupportEmail.ends_with(kVesmarkSiteDomain), "the support address is on the maker's domain");
inline std::string vesmark_site_address() { return "https://" + std::string(kVesmarkSiteDomain); }

// The most folders the New Session form offers.
inline constexpr std::size_t kFolderChoiceLimit = 8;

// The state of a send-logs action.
struct LogsSending {};
struct LogsSent {
    std::string code;  // the report's code, to quote to support
};
struct LogsSaved {
    std::string path;   // where the report was saved instead
    std::string error;  // why sending failed (not shown in the line)
};
struct LogsFailed {
    std::string error;  // why neither worked
};
using LogsReport = std::variant<LogsSending, LogsSent, LogsSaved, LogsFailed>;

// The folder suggestions of the New Session form: recent_folders in order,
// then each agent's cwd in the list's order, skipping `home` (the profile
// folder, or empty) and texts already taken, at most 8. Comparisons are
// byte for byte, so two spellings of one folder are two choices.
std::vector<std::string> collect_folder_choices(const Prefs& prefs, std::span<const Agent> agents,
                                                std::string_view home);

// The toast and settings line for a send-logs state, such as "Logs sent: K7
// (copied). Quote it to support@vesmark.com." A saved report is named by its
// file name alone.
std::string logs_report_text(const LogsReport& report);

// The last part of a path as text (invalid UTF-8 replaced by U+FFFD), or
// none when the path has no file name ("/", "", a path ending in "..").
// Trailing slashes and "." are passed over: "a/b/" names b.
std::optional<std::string> file_name_text(std::string_view path);

}  // namespace model
