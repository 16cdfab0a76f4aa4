/*
 * Builds and keeps a markdown file in the support folder that tells agents which programs, local
 * models and desktop apps this machine has. build_text gathers its lines through a Sources value,
 * whose fields carry the home folder, app folders, program lookup, machine line and clock;
 * real_sources fills it from the running system. refresh reads the old file, carries over
 * everything below the notes heading through kept_notes, and writes the new text atomically.
 * ensure calls refresh only when the file is missing or not younger than a day, and read returns
 * the file's text.
 */
#include "toolkit/toolkit.h"

#include <sys/sysinfo.h>
#include <sys/utsname.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "common/atomic_write.h"
#include "common/folders.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "model/time.h"
#include "platform/program_finder.h"
#include "platform/support.h"
#include "run/run_helper.h"

namespace toolkit {

namespace fs = std::filesystem;

namespace {

// The size limit of a file the toolkit reads or edits.
constexpr std::uint64_t kMaxToolkitFileBytes = 64 * 1024 * 1024;
// The size limit of a start-menu entry.
constexpr std::uint64_t kMaxMenuEntryBytes = 1024 * 1024;

// refresh, ensure and read all use this name inside the support folder.
constexpr const char* kFileName = "toolkit.md";
// Each line is trimmed before it is compared with this heading, so surrounding spaces still match;
// build_text writes the same heading as a literal.
constexpr const char* kNotesHeading = "## Your notes";
// Time allowed for `ollama list` before its output is given up.
constexpr std::chrono::seconds kOllamaLimit{10};
// ensure leaves a file younger than this (one day) alone.
constexpr std::chrono::seconds kMaxAge{86'400};
// Caps on listed names: models per source, whisper files, and app names after sorting.
constexpr std::size_t kMostModels = 12;
constexpr std::size_t kMostWhisper = 8;
constexpr std::size_t kMostApps = 60;

// One line of the tools list: the programs found are named in this order, under this title.
struct Group {
    const char* title;                  // the line's title
    std::vector<const char*> programs;  // looked up in this order
};

// Built once on the first call; finding "ollama" here is what lets build_text ask for ollama's
// models.
const std::vector<Group>& groups() {
    static const std::vector<Group> kGroups = {
        {"Media",
         {"ffmpeg", "ffprobe", "magick", "convert", "sox", "yt-dlp", "exiftool", "HandBrakeCLI", "gifski",
          "tesseract"}},
        {"Documents",
         {"pandoc", "qpdf", "pdftotext", "mutool", "gs", "libreoffice", "soffice", "typst", "tectonic",
          "pdflatex"}},
        {"Speech and AI",
         {"whisper", "whisper-cli", "whisper-cpp", "ollama", "llm", "lms", "mlx_lm.generate"}},
        {"Languages",
         {"python3", "uv", "node", "bun", "deno", "go", "cargo", "swift", "java", "ruby", "php"}},
        {"Developer",
         {"git", "gh", "docker", "jq", "rg", "fd", "sqlite3", "psql", "redis-cli", "xcodebuild", "tmux",
          "brew"}},
        {"Cloud",
         {"aws", "gcloud", "az", "vercel", "netlify", "fly", "wrangler", "supabase", "kubectl", "terraform"}},
    };
    return kGroups;
}

// Returns a copy without leading and trailing ASCII white space; text that is all white space
// gives an empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(" \t\r\n\f\v");
    if (b == std::string_view::npos) return {};
    const auto e = s.find_last_not_of(" \t\r\n\f\v");
    return std::string(s.substr(b, e - b + 1));
}

std::string join(const std::vector<std::string>& items, std::string_view sep) {
    std::string out;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i) out += sep;
        out += items[i];
    }
    return out;
}

// The entries of a folder in name order; none when it cannot be read.
std::vector<fs::directory_entry> entries_of(const fs::path& dir) {
    std::vector<fs::directory_entry> out;
    std::error_code ec;
    fs::directory_iterator it(dir, ec);
    if (ec) return out;
    // A failed step ends the walk; the entries read so far are still sorted and returned.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        out.push_back(*it);
    }
    // Sorting by path gives the same order on every run over an unchanged folder, whatever order
    // the directory iterator yields.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.path() < b.path(); });
    return out;
}

// Reports false instead of throwing when the entry cannot be examined.
bool is_dir(const fs::directory_entry& e) {
    std::error_code ec;
    return e.is_directory(ec);
}

std::vector<std::string> ollama_models(const Sources& s) {
    std::vector<std::string> out;
    auto ollama = s.find("ollama");
    if (!ollama) return out;
    run::Command c;
    c.program = ollama->string();
    c.args = {"list"};
    auto ran = run::run_helper(c, kOllamaLimit);
    if (!ran) return out;
    std::istringstream lines(pv::utf8_lossy(ran->stdout));
    std::string line;
    // The first output line is taken as a column heading and skipped; each later line gives its
    // first word, so "m1:latest 123 4 GB" gives "m1:latest". A failed run gives no models.
    bool heading = true;
    while (out.size() < kMostModels && std::getline(lines, line)) {
        if (heading) {
            heading = false;
            continue;
        }
        std::istringstream words(line);
        std::string word;
        if (words >> word) out.push_back(word);
    }
    return out;
}

// Collects model files from fixed folders below home, in the listed order, and keeps only the
// first eight.
std::vector<std::string> whisper_models(const Sources& s) {
    std::vector<std::string> out;
    static const char* const kFolders[] = {"models", ".cache/whisper", "whisper.cpp/models", ".whisper",
                                           "Library/Application Support/whisper"};
    for (const char* folder : kFolders) {
        for (const auto& e : entries_of(s.home / folder)) {
            if (is_dir(e)) continue;
            const std::string name = pv::utf8_lossy(e.path().filename().string());
            // Keeps "ggml-<x>.bin" or any ".pt" file: "ggml-base.bin" and "tiny.pt" pass,
            // "base.bin" does not.
            const bool keep = name.size() >= 5 && ((name.starts_with("ggml-") && name.ends_with(".bin")) ||
                                                   name.ends_with(".pt"));
            if (!keep) continue;
            const fs::path rel = e.path().lexically_relative(s.home);
            // A path below home is shown as "~/models/x.pt"; one whose relative path is empty or
            // starts with ".." is shown in full.
            const bool below = !rel.empty() && *rel.begin() != "..";
            out.push_back(below ? "~/" + pv::utf8_lossy(rel.string()) : pv::utf8_lossy(e.path().string()));
        }
    }
    if (out.size() > kMostWhisper) out.resize(kMostWhisper);
    return out;
}

// Reads cache folder names of the form "models--<org>--<name>"; only the first "--" after the
// prefix becomes "/", so "models--org--my--model" gives "org/my--model".
std::vector<std::string> hugging_face_models(const Sources& s) {
    std::vector<std::string> out;
    for (const auto& e : entries_of(s.home / ".cache/huggingface/hub")) {
        if (out.size() >= kMostModels) break;
        const std::string name = e.path().filename().string();
        // Names that utf8_lossy would change are skipped rather than shown altered.
        if (pv::utf8_lossy(name) != name || !name.starts_with("models--")) continue;
        std::string rest = name.substr(8);
        if (auto at = rest.find("--"); at != std::string::npos) rest.replace(at, 2, "/");
        out.push_back(rest);
    }
    return out;
}

// Two levels: each entry of a root is taken as a publisher folder, and every entry inside it, file
// or folder, is listed by name; the cap of twelve counts across both roots.
std::vector<std::string> lm_studio_models(const Sources& s) {
    std::vector<std::string> out;
    for (const char* folder : {".lmstudio/models", ".cache/lm-studio/models"}) {
        for (const auto& publisher : entries_of(s.home / folder)) {
            for (const auto& m : entries_of(publisher.path())) {
                if (out.size() >= kMostModels) return out;
                out.push_back(pv::utf8_lossy(m.path().filename().string()));
            }
        }
    }
    return out;
}

// Looks for start-menu entries at the top of each root and one folder below it; names from all
// roots are sorted, duplicates dropped, and the first sixty kept.
std::vector<std::string> apps(const Sources& s) {
    std::vector<std::string> names;
    for (const fs::path& root : s.app_roots) {
        std::vector<fs::directory_entry> subs;
        for (const auto& e : entries_of(root)) {
            if (auto n = start_menu_entry(e.path())) names.push_back(*n);
            // Folders are opened only after the top level is done, so the walk goes no deeper than
            // one level.
            if (is_dir(e)) subs.push_back(e);
        }
        for (const auto& sub : subs)
            for (const auto& e : entries_of(sub.path()))
                if (auto n = start_menu_entry(e.path())) names.push_back(*n);
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    if (names.size() > kMostApps) names.resize(kMostApps);
    return names;
}

// Lowers only A to Z; every other byte, including those of UTF-8 sequences, passes unchanged.
std::string lower_ascii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// The file's bytes; none when it is missing; an error when it exists but
// cannot be read.
pv::Result<std::optional<std::string>> read_file(const fs::path& p) {
    auto text = pv::read_whole_file(p, kMaxToolkitFileBytes);
    if (text.ok()) return std::optional<std::string>(std::move(text).value());
    // ENOENT means no file yet, so refresh starts with no notes; any other errno except EFBIG
    // becomes an error naming the path, while EFBIG or an error without an errno is passed through
    // as the reader gave it.
    const int err = text.error().sys_errno;
    if (err == ENOENT) return std::optional<std::string>();
    if (err != 0 && err != EFBIG) return pv::Error::from_errno("reading \"" + p.string() + "\"", err);
    return std::move(text).error();
}

}  // namespace

// Gives "cpu, N GB memory, os" from the first "model name" line of /proc/cpuinfo (else the uname
// machine, else "x86_64"), the total memory, and PRETTY_NAME from /etc/os-release (else "Linux").
std::string machine_text() {
    std::string cpu;
    std::ifstream info("/proc/cpuinfo");
    for (std::string line; std::getline(info, line);) {
        if (line.starts_with("model name")) {
            if (auto colon = line.find(':'); colon != std::string::npos) cpu = trim(line.substr(colon + 1));
            break;
        }
    }
    if (cpu.empty()) {
        struct utsname u {};
        cpu = ::uname(&u) == 0 && u.machine[0] ? u.machine : "x86_64";
    }
    std::uint64_t gib = 0;
    struct sysinfo si {};
    // Whole GiB rounded down: 17179869184 bytes shifted right by 30 gives 16, and 15.9 GiB gives
    // 15.
    if (::sysinfo(&si) == 0) gib = (static_cast<std::uint64_t>(si.totalram) * si.mem_unit) >> 30;
    std::string os;
    std::ifstream rel("/etc/os-release");
    for (std::string line; std::getline(rel, line);) {
        if (line.starts_with("PRETTY_NAME=")) {
            os = line.substr(12);
            // Strips one matching pair of quotes, so "\"My OS 1\"" gives My OS 1; a value whose
            // two ends differ is kept as it is.
            if (os.size() >= 2 && (os.front() == '"' || os.front() == '\'') && os.back() == os.front())
                os = os.substr(1, os.size() - 2);
            break;
        }
    }
    if (os.empty()) os = "Linux";
    return cpu + ", " + std::to_string(gib) + " GB memory, " + os;
}

Sources real_sources() {
    Sources s;
    s.home = platform::home_dir();
    s.support = platform::support_dir();
    const char* data_home = std::getenv("XDG_DATA_HOME");
    // XDG_DATA_HOME counts only when it is set to an absolute path; otherwise
    // ~/.local/share/applications is used.
    s.app_roots.push_back(data_home && *data_home == '/' ? fs::path(data_home) / "applications"
                                                         : s.home / ".local/share/applications");
    s.app_roots.push_back("/usr/share/applications");
    s.find = [](std::string_view name) { return platform::find_program(name); };
    s.machine = machine_text();
    s.now_ms = platform::unix_millis();
    return s;
}

// Returns everything after the first line that trims to the notes heading, with leading blank
// lines removed: "a\n## Your notes\n\n\nmine\n" gives "mine\n". No heading, or a heading on the
// last line without a newline, gives empty.
std::string kept_notes(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
        if (trim(text.substr(pos, end - pos)) == kNotesHeading) {
            if (nl == std::string_view::npos) return {};
            std::string_view rest = text.substr(nl + 1);
            while (!rest.empty() && rest.front() == '\n') rest.remove_prefix(1);
            return std::string(rest);
        }
        if (nl == std::string_view::npos) break;
        pos = nl + 1;
    }
    return {};
}

std::string build_text(const Sources& s, const std::string& notes) {
    std::string t = "# Tools on this computer\n\n";
    // The update date is the first ten characters of format_epoch_ms of now_ms.
    t += "Kept by Vesmark Pyrvane and given to agents it starts, so they use what's already here instead of "
         "installing it again. Updated " +
         model::format_epoch_ms(s.now_ms).substr(0, 10) +
         ". Pyrvane rewrites everything above the notes heading; what you write under it is kept.\n\n";
    t += "- Machine: " + s.machine + "\n";
    bool ollama = false;
    for (const Group& g : groups()) {
        std::vector<std::string> found;
        for (const char* p : g.programs) {
            if (!s.find(p)) continue;
            found.push_back(p);
            if (std::string_view(p) == "ollama") ollama = true;
        }
        if (!found.empty()) t += std::string("- ") + g.title + ": " + join(found, ", ") + "\n";
    }
    std::vector<std::string> parts;
    // Ollama models are asked for only when the ollama program was found among the groups; the
    // other model sources are read from their folders regardless.
    if (ollama)
        if (auto names = ollama_models(s); !names.empty()) parts.push_back("Ollama: " + join(names, ", "));
    if (auto names = whisper_models(s); !names.empty()) parts.push_back("Whisper: " + join(names, ", "));
    if (auto names = hugging_face_models(s); !names.empty())
        parts.push_back("Hugging Face cache (~/.cache/huggingface/hub): " + join(names, ", "));
    if (auto names = lm_studio_models(s); !names.empty()) parts.push_back("LM Studio: " + join(names, ", "));
    if (!parts.empty()) t += "- Local AI models: " + join(parts, "; ") + "\n";
    if (auto names = apps(s); !names.empty()) t += "- Apps: " + join(names, "; ") + "\n";
    t += "\n## Your notes\n\n" + notes;
    // Only needed when the kept notes lack a final newline; empty notes already end with the
    // heading's blank line.
    if (!t.ends_with('\n')) t += '\n';
    return t;
}

pv::Result<fs::path> refresh() { return refresh(real_sources()); }

// A failure to read the existing file stops here, before anything is written, so notes that could
// not be read are never replaced by none.
pv::Result<fs::path> refresh(const Sources& s) {
    const fs::path file = s.support / kFileName;
    auto old = PV_TRY(read_file(file));
    const std::string text = build_text(s, old ? kept_notes(*old) : std::string());
    // The support folder is created first, then the file is replaced atomically with private
    // permissions.
    PV_TRY(pv::make_dirs(s.support));
    PV_TRY(pv::write_file_atomic(file, text, pv::FileMode::private_file));
    return file;
}

void ensure() {
    const fs::path file = platform::support_dir() / kFileName;
    std::error_code ec;
    const auto modified = fs::last_write_time(file, ec);
    if (!ec) {
        const auto age = fs::file_time_type::clock::now() - modified;
        // A modification time in the future gives a negative age and triggers a refresh too; the
        // refresh's result is discarded, so a failure leaves whatever file exists.
        if (age >= decltype(age)::zero() && age < kMaxAge) return;
    }
    (void)refresh();
}

// None when the file is missing, cannot be read, or holds only white space.
std::optional<std::string> read() {
    auto text = read_file(platform::support_dir() / kFileName);
    if (!text || !*text || trim(**text).empty()) return std::nullopt;
    return std::move(**text);
}

// Gives the display name of a ".desktop" file: the file stem, unless the "[Desktop Entry]" group
// has a non-empty "Name=" line. An unreadable file keeps the stem.
std::optional<std::string> start_menu_entry(const fs::path& path) {
    if (path.extension() != ".desktop") return std::nullopt;
    std::string name = pv::utf8_lossy(path.stem().string());
    auto text = pv::read_whole_file(path, kMaxMenuEntryBytes);
    std::istringstream in(text.ok() ? std::move(text).value() : std::string());
    bool in_entry = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.front() == '[') {
            if (in_entry) break;
            in_entry = trim(line) == "[Desktop Entry]";
        } else if (in_entry && line.starts_with("Name=")) {
            if (std::string n = trim(line.substr(5)); !n.empty()) name = pv::utf8_lossy(n);
            break;
        }
    }
    // Entries whose name contains "uninstall" in any ASCII case, such as "Uninstall Foo", are
    // dropped.
    if (lower_ascii(name).find("uninstall") != std::string::npos) return std::nullopt;
    return name;
}

}  // namespace toolkit
