/*
 * Shows the desktop's file chooser for one folder or for images, and returns the chosen paths.
 * find_chooser picks zenity, or else kdialog, from PATH. run_dialog builds that program's
 * arguments, runs it through the helper runner with a one-hour limit and splits its standard
 * output into one path per line. A timeout and exit code 1 both count as no choice, and
 * pick_folder and pick_images turn an empty choice into their own error text.
 */
#include "os/pickers.h"

#include <chrono>
#include <cstdlib>
#include <optional>

#include "platform/helper_runner.h"
#include "platform/program_path.h"

namespace os {

namespace {

constexpr const char* kFolderTitle = "Choose a project folder";
constexpr const char* kImagesTitle = "Choose images to add";
constexpr const char* kNoFolder = "no folder selected";
constexpr const char* kCancelled = "cancelled";
constexpr const char* kNoChooser = "no file chooser is installed (zenity or kdialog)";

// A dialog left open this long counts as closed without a choice.
constexpr auto kDialogLimit = std::chrono::hours(1);

// The image extensions, in both cases: the file system tells them apart.
constexpr const char* kZenityImages =
    "--file-filter=Images | *.png *.jpg *.jpeg *.gif *.webp *.PNG *.JPG *.JPEG *.GIF *.WEBP";
constexpr const char* kKdialogImages = "Images (*.png *.jpg *.jpeg *.gif *.webp)";

enum class Chooser { zenity, kdialog };

// The first chooser on PATH.
std::optional<Chooser> find_chooser() {
    // When PATH is unset, the platform's default search path is used, so a stripped environment
    // still finds a chooser installed in the usual places.
    const char* path = std::getenv("PATH");
    std::vector<std::string> env = {std::string("PATH=") + (path ? path : platform::kDefaultSearchPath)};
    std::string found;
    // find_program gives 0 when the program is found; zenity is tried first, so when both are
    // installed zenity is used.
    if (platform::find_program("zenity", env, found) == 0) return Chooser::zenity;
    if (platform::find_program("kdialog", env, found) == 0) return Chooser::kdialog;
    return std::nullopt;
}

// kdialog takes a starting folder as a positional argument; HOME is used only when it is an
// absolute path, otherwise the root folder.
std::string start_folder() {
    const char* home = std::getenv("HOME");
    return home && home[0] == '/' ? home : "/";
}

// Splits on '\n' and drops empty pieces, so "a\n\nb\n" gives {"a", "b"} and an empty text gives
// nothing; a trailing '\r' stays on its line.
std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// The first line holding anything besides spaces, tabs and carriage returns, returned unchanged;
// empty when there is none.
std::string first_line(const std::string& text) {
    for (const std::string& line : lines(text))
        if (line.find_first_not_of(" \t\r") != std::string::npos) return line;
    return {};
}

// Runs the dialog: the chosen paths (none when closed without a choice).
pv::Result<std::vector<std::string>> run_dialog(bool folder) {
    auto chooser = find_chooser();
    if (!chooser) return pv::Error(kNoChooser);
    platform::HelperCommand command;
    if (*chooser == Chooser::zenity) {
        command.program = "zenity";
        command.args = {"--file-selection", std::string("--title=") + (folder ? kFolderTitle : kImagesTitle)};
        if (folder) {
            command.args.push_back("--directory");
        } else {
            // The newline separator puts each chosen path on its own line, which is the form
            // lines() splits at the end.
            command.args.insert(command.args.end(), {"--multiple", "--separator=\n", kZenityImages});
        }
    } else {
        command.program = "kdialog";
        command.args = {"--title", folder ? kFolderTitle : kImagesTitle};
        if (folder) {
            command.args.insert(command.args.end(), {"--getexistingdirectory", start_folder()});
        } else {
            // --separate-output likewise prints one chosen file per line.
            command.args.insert(command.args.end(), {"--getopenfilename", start_folder(), kKdialogImages,
                                                     "--multiple", "--separate-output"});
        }
    }
    auto ran = platform::run_helper(command, kDialogLimit);
    if (!ran.ok()) {
        // A dialog still open after kDialogLimit gives an empty choice rather than an error; other
        // runner failures pass up unchanged.
        if (platform::is_timed_out(ran.error())) return std::vector<std::string>{};
        return std::move(ran).error();
    }
    // Exit code 1 is read as the user closing the dialog; any other non-zero code is a failure.
    if (ran->status == 1) return std::vector<std::string>{};  // closed without a choice
    if (ran->status != 0) {
        pv::Error e("the file chooser (" + command.program + ") failed");
        // The cause is the first non-blank stderr line, or "exit code N" when there is none, e.g.
        // status 255 with silent stderr gives "exit code 255".
        std::string why = first_line(ran->stderr);
        e.causes.push_back(why.empty() ? "exit code " + std::to_string(ran->status) : why);
        return e;
    }
    return lines(ran->stdout);
}

}  // namespace

pv::Result<std::string> pick_folder() {
    // PV_TRY passes run_dialog's errors (no chooser, chooser failed) up unchanged.
    auto chosen = PV_TRY(run_dialog(true));
    if (chosen.empty()) return pv::Error(kNoFolder);
    // Only the first line is taken as the folder.
    return chosen.front();
}

pv::Result<std::vector<std::string>> pick_images() {
    auto chosen = PV_TRY(run_dialog(false));
    if (chosen.empty()) return pv::Error(kCancelled);
    return chosen;
}

}  // namespace os
