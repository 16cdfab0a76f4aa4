/*
 * Saves a screenshot into a project's .pyrvane/shots folder, or into a fallback folder when that
 * cannot be done. save_into_project names the file and tries save_in, which canonicalises the
 * project, refuses links leading .pyrvane or shots outside it, and needs keep_out_of_git to
 * confirm that git ignores the file, adding the ignore block to the repository's exclude file
 * first when needed. Any refusal sends the write to the fallback.
 */
#include "app/shots/project_copy.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "app/helpers.h"
#include "app/shots/git.h"
#include "common/whole_file.h"
#include "os/write_atomic.h"

namespace shots {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kIgnoreLine = ".pyrvane/";

// `inner` equals `outer` or lies below it, compared component by component.
bool lies_in(const fs::path& inner, const fs::path& outer) {
    // Compared by path components, so /a/b lies in /a/b and in /a/b/c, but /a/bc does not lie in
    // /a/b.
    auto [o, i] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    return o == outer.end();
}

// True when the folder is absent, or resolves to a place inside the
// project (links followed).
bool stays_in(const fs::path& folder, const fs::path& project) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(folder, ec);
    // A missing folder will be created inside the project, so it passes; any other status error
    // fails.
    if (status.type() == fs::file_type::not_found) return true;
    if (ec) return false;
    const fs::path real = fs::canonical(folder, ec);
    return !ec && lies_in(real, project);
}

// Makes git ignore the shots folder; false when that cannot be made sure of.
bool keep_out_of_git(const fs::path& project, const std::string& name) {
    // The exclude file is changed only while the random probe is not yet ignored.
    if (!is_git_ignored(project)) {
        auto said = run_git(project, {"rev-parse", "--path-format=absolute", "--git-path", "info/exclude"});
        if (!said || !said->success || said->stdout.empty()) return false;
        const fs::path exclude(said->stdout);
        if (!exclude.is_absolute()) return false;
        auto old = pv::read_whole_file(exclude);
        // A read failure is treated as empty content.
        const std::string content = old.ok() ? *old : std::string();
        if (auto updated = exclude_with_block(content)) {
            std::error_code ec;
            fs::create_directories(exclude.parent_path(), ec);
            if (ec) return false;
            std::FILE* file = std::fopen(exclude.c_str(), "wb");
            if (file == nullptr) return false;
            const bool written = std::fwrite(updated->data(), 1, updated->size(), file) == updated->size();
            if (std::fclose(file) != 0 || !written) return false;
        }
        // The block just written must now make git ignore the probe, otherwise the project is not
        // used.
        if (!is_git_ignored(project)) return false;
    }
    // The real file name is checked as well, not only the probe.
    auto file = run_git(project, {"check-ignore", "--quiet", "--", ".pyrvane/shots/" + name});
    return file && file->success;
}

// The written file in the project, or none to fall back.
std::optional<fs::path> save_in(const fs::path& given, const std::string& name,
                                std::span<const std::uint8_t> png) {
    std::error_code ec;
    const fs::path project = fs::canonical(given, ec);
    if (ec) return std::nullopt;
    const fs::path dot = project / ".pyrvane";
    const fs::path shots = dot / "shots";
    // A linked .pyrvane or shots must not lead a write outside the project.
    if (!stays_in(dot, project) || !stays_in(shots, project)) return std::nullopt;
    if (!keep_out_of_git(project, name)) return std::nullopt;
    fs::create_directories(shots, ec);
    // The links are checked again after the folders are created, and the write goes to the
    // canonical shots path.
    if (ec || !stays_in(dot, project) || !stays_in(shots, project)) return std::nullopt;
    auto written = write_into_folder(fs::canonical(shots, ec), name, png);
    if (ec || !written.ok()) return std::nullopt;
    return *written;
}

}  // namespace

std::optional<std::string> exclude_with_block(std::string_view old_content) {
    std::size_t start = 0;
    // Using <= also visits the empty text after a final newline. Example:
    // "build/\r\n.pyrvane/\r\n" matches on its second line once the carriage return is dropped, so
    // nothing is added.
    while (start <= old_content.size()) {
        std::size_t end = old_content.find('\n', start);
        std::string_view line =
            old_content.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line == kIgnoreLine) return std::nullopt;
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    std::string out(old_content);
    // A last line without a newline gets one, so the block starts on its own line: "a" becomes
    // "a\n" followed by the block.
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out += kIgnoreBlock;
    return out;
}

std::string shot_name() { return "point-" + app::new_uuid_string() + ".png"; }

pv::Result<fs::path> write_into_folder(const fs::path& folder, std::string_view name,
                                       std::span<const std::uint8_t> bytes) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return pv::Error::from_errno("creating " + folder.string(), ec.value());
    const fs::path target = folder / name;
    PV_TRY(os::write_atomic(target,
                            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size())));
    return target;
}

pv::Result<fs::path> save_into_project(std::span<const std::uint8_t> png,
                                       const std::optional<fs::path>& project, const fs::path& fallback) {
    const std::string name = shot_name();
    // An empty project path, or any refusal inside save_in, sends the same name to the fallback.
    if (project && !project->empty())
        if (auto saved = save_in(*project, name, png)) return *saved;
    return write_into_folder(fallback, name, png);
}

}  // namespace shots
