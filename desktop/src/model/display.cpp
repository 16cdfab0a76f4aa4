/*
 * Builds shared display texts: the New Session folder list, a file name from a path, and the
 * send-logs status line. The status line names a saved report through file_name_text. All three
 * are functions of their arguments alone.
 */
#include "model/display.h"

#include <algorithm>

#include "common/utf8.h"

namespace model {

namespace {

// Merges the lambdas given to std::visit into one visitor, so the call picks the lambda by
// alternative type.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::vector<std::string> collect_folder_choices(const Prefs& prefs, std::span<const Agent> agents,
                                                std::string_view home) {
    std::vector<std::string> out;
    // Every candidate passes through here, so the limit, home and duplicate checks apply to prefs
    // and agents alike. Once 8 are taken, each later folder is dropped.
    auto take = [&](const std::string& folder) {
        if (out.size() >= kFolderChoiceLimit || folder == home) return;
        if (std::find(out.begin(), out.end(), folder) != out.end()) return;
        out.push_back(folder);
    };
    for (const auto& f : prefs.recent_folders) take(f);
    for (const auto& a : agents)
        if (a.cwd) take(*a.cwd);
    return out;
}

std::optional<std::string> file_name_text(std::string_view path) {
    // "a/b/" and "a/b/." both name b.
    for (;;) {
        if (path.size() > 1 && path.back() == '/') {
            path.remove_suffix(1);
        } else if (path.size() > 2 && path.ends_with("/.")) {
            path.remove_suffix(2);
        } else {
            break;
        }
    }
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return pv::utf8_lossy(name);
}

std::string logs_report_text(const LogsReport& report) {
    const std::string support(kSupportEmail);
    return std::visit(Overloaded{
                          [](const LogsSending&) { return std::string("Sending logs\u2026"); },
                          [&](const LogsSent& s) {
                              return "Logs sent: " + s.code + " (copied). Quote it to " + support + ".";
                          },
                          [&](const LogsSaved& s) {
                              // Falls back to the whole path when it has no file name, such as
                              // "/".
                              std::string name = file_name_text(s.path).value_or(pv::utf8_lossy(s.path));
                              return "Couldn't send the logs. They're saved as " + name +
                                     ": email that file to " + support + ".";
                          },
                          [](const LogsFailed& f) { return "Couldn't send the logs: " + f.error; },
                      },
                      report);
}

}  // namespace model
