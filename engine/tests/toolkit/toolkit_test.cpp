// toolkit.md: the layout, the kept notes and each source of entries.
#include "toolkit/toolkit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

// Fixed clock handed to the code under test as sources.now_ms, so the update date written into the
// head is the same on every run and kHead can spell it out.
constexpr std::uint64_t kNow = 1'700'000'000'000;  // 2023-11-14
// The exact text build_text puts before the notes heading for this fixture's sources, ending with
// the machine line built from sources.machine. Every expected result starts with it, and any group
// lines follow directly after the machine line.
constexpr const char* kHead =
    "# Tools on this computer\n\nKept by Vesmark Pyrvane and given to agents it starts, so they use what's "
    "already "
    "here instead of installing it again. Updated 2023-11-14. Pyrvane rewrites everything above the notes "
    "heading; "
    "what you write under it is kept.\n\n- Machine: CPU, 16 GB memory, Debian\n";

// Reads the whole file in binary mode, so carriage returns and a missing final line feed are
// compared exactly as written.
std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The support folder is a subfolder of a fresh temporary folder and does not exist yet, so refresh
// must create it itself, as BareComputer relies on. The bin folder is only a place for the fake
// program search to point into.
class Toolkit : public testing::Test {
protected:
    Toolkit() {
        sources.home = home.path();
        sources.support = support.path() / "Vesmark Pyrvane";
        sources.machine = "CPU, 16 GB memory, Debian";
        sources.now_ms = kNow;
        // Fake program search that reports a path under bin only for names in found. The file need
        // not exist unless the code under test runs it, as the model-listing tests do.
        sources.find = [this](std::string_view name) -> std::optional<fs::path> {
            if (!found.count(std::string(name))) return std::nullopt;
            return bin.path() / std::string(name);
        };
    }
    TempDir home;
    TempDir support;
    TempDir bin;
    std::set<std::string> found;  // programs the fake search finds
    toolkit::Sources sources;
};

// With nothing found and no old file, the result is the head plus an empty notes section, written
// to toolkit.md in the support folder.
TEST_F(Toolkit, BareComputer) {
    auto path = toolkit::refresh(sources);
    ASSERT_TRUE(path.ok()) << path.error().full_text();
    EXPECT_EQ(*path, sources.support / "toolkit.md");
    EXPECT_EQ(read(*path), std::string(kHead) + "\n## Your notes\n\n");
}

// found is a sorted set, so it iterates as convert, ffmpeg, git, and so on. Yet ffmpeg comes
// before convert here, which shows that both the groups and the names inside a group follow the
// code's own table and not the order of the search. The empty second argument means there are no
// old notes.
TEST_F(Toolkit, GroupsInTableOrder) {
    found = {"git", "jq", "ffmpeg", "python3", "convert", "kubectl"};
    EXPECT_EQ(toolkit::build_text(sources, ""),
              std::string(kHead) +
                  "- Media: ffmpeg, convert\n- Languages: python3\n- Developer: git, jq\n- Cloud: kubectl\n"
                  "\n## Your notes\n\n");
}

// Each row writes an old file and refreshes it. The notes are whatever follows the first line that
// reads as the heading once blanks around it are trimmed, with leading blank lines dropped, inner
// bytes such as the carriage return kept, and a final line feed added only when missing. A file
// with no heading, or with the heading as its very last line, gives empty notes. A second heading
// stays as ordinary text.
TEST_F(Toolkit, NotesKeptByteForByte) {
    struct Row {
        const char* name;
        std::string old_text;
        std::string notes;
    };
    const Row rows[] = {
        {"notes-1 blanks around the heading", "x\n  ## Your notes \t\n\n\nmine\r\n\n more",
         "mine\r\n\n more\n"},
        {"notes-2 ends with a line feed", "## Your notes\nA\n", "A\n"},
        {"notes-3 no heading", "# old\nstuff\n", ""},
        {"notes-4 heading last without line feed", "a\n## Your notes", ""},
        {"notes-5 first heading wins", "## Your notes\n\nA\n## Your notes\nB", "A\n## Your notes\nB\n"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        fs::create_directories(sources.support);
        std::ofstream(sources.support / "toolkit.md", std::ios::binary) << row.old_text;
        auto path = toolkit::refresh(sources);
        ASSERT_TRUE(path.ok());
        EXPECT_EQ(read(*path), std::string(kHead) + "\n## Your notes\n\n" + row.notes);
        // Exactly one entry must remain in the support folder, so no temporary or spare copy may
        // be left beside toolkit.md.
        EXPECT_EQ(std::distance(fs::directory_iterator(sources.support), fs::directory_iterator()), 1);
    }
}

// An old file that exists but cannot be read must make refresh fail and stay untouched, because
// rewriting it would drop the notes it holds. The root user ignores permission bits, so the check
// means nothing there.
TEST_F(Toolkit, UnreadableOldFileIsNotReplaced) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    fs::create_directories(sources.support);
    const fs::path file = sources.support / "toolkit.md";
    std::ofstream(file) << "## Your notes\nmine\n";
    fs::permissions(file, fs::perms::none);
    EXPECT_FALSE(toolkit::refresh(sources).ok());
    // Permissions are restored so that the file can be read back and the temporary folder can
    // delete it.
    fs::permissions(file, fs::perms::owner_all);
    EXPECT_EQ(read(file), "## Your notes\nmine\n");
}

// Traces the caps and filters of each model source. The fake runner prints a heading line and 20
// models, yet only m0 to m11 are listed. Of nine matching files in the two speech-model folders
// only the first eight are listed, so w-g is dropped, while ggml.bin and notes.txt never count.
// Only the models-- hub folder is used.
TEST_F(Toolkit, LocalModels) {
    // Ollama: a fake program printing a heading and 20 models.
    std::string script = "#!/bin/sh\necho 'NAME ID SIZE'\n";
    // Each line's first word is the model name. The heading line printed before them must be
    // skipped, or NAME would appear in the list.
    for (int i = 0; i < 20; ++i) script += "echo 'm" + std::to_string(i) + ":latest abc 1GB'\n";
    // The program is really run, so it needs the exec bit that the unnumbered chmod on the next
    // line gives it.
    const fs::path ollama = bin.write("ollama", script);
    ::chmod(ollama.c_str(), 0755);
    found = {"ollama"};
    for (const char* f : {"models/ggml-base.bin", "models/model.pt", "models/ggml.bin", "models/notes.txt",
                          ".whisper/w-a.pt", ".whisper/w-b.pt", ".whisper/w-c.pt", ".whisper/w-d.pt",
                          ".whisper/w-e.pt", ".whisper/w-f.pt", ".whisper/w-g.pt"})
        home.write(f, "x");
    // The hub folder name loses its models-- prefix and its next -- becomes a slash, giving
    // owner/name--v2. Later dashes are kept, and the datasets-- folder below is ignored.
    fs::create_directories(home.path() / ".cache/huggingface/hub/models--owner--name--v2");
    fs::create_directories(home.path() / ".cache/huggingface/hub/datasets--x");
    // Both studio folders are read, and each contributes only the leaf folder name of its model.
    fs::create_directories(home.path() / ".lmstudio/models/pub/model-a");
    fs::create_directories(home.path() / ".cache/lm-studio/models/pub2/model-b");
    const std::string text = toolkit::build_text(sources, "");
    EXPECT_EQ(text,
              std::string(kHead) +
                  "- Speech and AI: ollama\n"
                  "- Local AI models: Ollama: m0:latest, m1:latest, m2:latest, m3:latest, m4:latest, "
                  "m5:latest, m6:latest, m7:latest, m8:latest, m9:latest, m10:latest, m11:latest; "
                  "Whisper: ~/models/ggml-base.bin, ~/models/model.pt, ~/.whisper/w-a.pt, ~/.whisper/w-b.pt, "
                  "~/.whisper/w-c.pt, ~/.whisper/w-d.pt, ~/.whisper/w-e.pt, ~/.whisper/w-f.pt; "
                  "Hugging Face cache (~/.cache/huggingface/hub): owner/name--v2; "
                  "LM Studio: model-a, model-b\n"
                  "\n## Your notes\n\n");
}

// A runner that lists only its heading still puts the program into its group line, but adds no
// models line at all. The notes argument n gets a line feed appended.
TEST_F(Toolkit, OllamaWithHeadingOnly) {
    const fs::path ollama = bin.write("ollama", "#!/bin/sh\necho 'NAME ID SIZE'\n");
    ::chmod(ollama.c_str(), 0755);
    found = {"ollama"};
    EXPECT_EQ(toolkit::build_text(sources, "n"),
              std::string(kHead) + "- Speech and AI: ollama\n\n## Your notes\n\nn\n");
}

// Desktop entries are found case-sensitively by extension, so baz.DESKTOP and web.url are skipped.
// They are searched one subfolder deep, so zed counts but deep does not. Names come from the
// Desktop Entry group even when another group comes first. A file with no group falls back to its
// file stem, giving alpha. The duplicate Foo is listed once, and names containing uninstall in any
// letter case are left out.
TEST_F(Toolkit, Apps) {
    TempDir user;
    TempDir system;
    user.write("foo.desktop", "[Desktop Entry]\nName=Foo\n");
    user.write("Uninstall Bar.desktop", "[Desktop Entry]\n");
    user.write("baz.DESKTOP", "[Desktop Entry]\nName=Baz\n");
    user.write("sub/zed.desktop", "[Other]\nName=No\n[Desktop Entry]\nName=Zed\n");
    user.write("sub/deeper/deep.desktop", "[Desktop Entry]\nName=Deep\n");
    system.write("foo2.desktop", "[Desktop Entry]\nName=Foo\n");
    system.write("alpha.desktop", "no group at all\n");
    system.write("web.url", "x");
    system.write("remover.desktop", "[Desktop Entry]\nName=App UNINSTALLER\n");
    // A root that does not exist is passed over without making the build fail.
    sources.app_roots = {user.path(), system.path(), home.path() / "missing"};
    EXPECT_EQ(toolkit::build_text(sources, ""),
              std::string(kHead) + "- Apps: Foo; Zed; alpha\n\n## Your notes\n\n");
}

// machine_text reads the real computer, so only its shape is checked: a memory figure in GB
// followed by more text, and no leading comma left by an empty first part.
TEST(ToolkitMachine, ThisComputer) {
    const std::string m = toolkit::machine_text();
    EXPECT_NE(m.find(" GB memory, "), std::string::npos) << m;
    EXPECT_FALSE(m.starts_with(","));
}

}  // namespace
