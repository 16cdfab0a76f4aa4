// Finding the speech program and model, the readiness check and the set-up
// error text.
#include "speech/locations.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "speech/setup_error.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using desktop_test::TempDir;
using desktop_test::write_file;

namespace {

// own/ (the program's folder), speech/, and two PATH folders.
struct SpeechTree {
    // Declared first, so tmp.path exists when the members below are built from it.
    TempDir tmp;
    fs::path own = tmp.path / "own";
    fs::path speech = tmp.path / "speech";
    fs::path bin1 = tmp.path / "bin1";
    fs::path bin2 = tmp.path / "bin2";

    SpeechTree() {
        for (const auto& d : {own, speech, bin1, bin2}) fs::create_directories(d);
    }
    // Own folders own then speech, the speech folder, and a PATH of bin1 and bin2 with an empty
    // entry between them from the "::".
    speech::Places places() const { return {{own, speech}, speech, bin1.string() + "::" + bin2.string()}; }
    // Writes a shell script header and sets `mode`, 0755 by default so the file is executable;
    // returns the path for chaining.
    static fs::path program(const fs::path& p, mode_t mode = 0755) {
        write_file(p, "#!/bin/sh\n");
        ::chmod(p.c_str(), mode);
        return p;
    }
};

// The cases show the order own folder, speech folder, then PATH left to right; a trimmed or blank
// setting meaning whisper-cli; no ".exe" form tried; and a missing absolute path falling back to
// the search.
TEST(SpeechFindWhisper, SearchOrderAndSkips) {
    struct Case {
        const char* name;
        std::vector<std::string> programs;  // relative to the tree: created executable
        std::string setting;
        std::string want;  // relative to the tree; empty: none
    };
    const std::vector<Case> cases = {
        {"own folder wins",
         {"own/whisper-cli", "speech/whisper-cli", "bin1/whisper-cli"},
         "whisper-cli",
         "own/whisper-cli"},
        {"speech folder before PATH",
         {"speech/whisper-cli", "bin1/whisper-cli"},
         "whisper-cli",
         "speech/whisper-cli"},
        {"PATH in order", {"bin2/whisper-cli", "bin1/whisper-cli"}, "whisper-cli", "bin1/whisper-cli"},
        {"later PATH entry", {"bin2/whisper-cli"}, "whisper-cli", "bin2/whisper-cli"},
        {"trimmed setting", {"bin2/whisper-cli"}, "  whisper-cli \t", "bin2/whisper-cli"},
        {"empty setting means the default", {"bin1/whisper-cli"}, "  ", "bin1/whisper-cli"},
        {"other bare name searched the same way",
         {"bin2/my-whisper", "bin1/whisper-cli"},
         "my-whisper",
         "bin2/my-whisper"},
        {"no .exe form on Linux", {"bin1/whisper-cli.exe"}, "whisper-cli", ""},
        {"absolute path used as is", {"own/whisper-cli", "elsewhere/w"}, "@/elsewhere/w", "elsewhere/w"},
        {"missing absolute path falls back",
         {"speech/whisper-cli"},
         "@/elsewhere/none",
         "speech/whisper-cli"},
        {"nothing anywhere", {}, "whisper-cli", ""},
    };
    // A fresh tree per case, so no program from one case is found in another.
    for (const auto& c : cases) {
        SpeechTree t;
        for (const auto& p : c.programs) {
            fs::create_directories((t.tmp.path / p).parent_path());
            SpeechTree::program(t.tmp.path / p);
        }
        std::string setting = c.setting;
        // A leading "@" stands for the tree's path, which is only known once the tree exists.
        if (setting.rfind("@", 0) == 0) setting = t.tmp.path.string() + setting.substr(1);
        auto got = speech::find_whisper(setting, t.places());
        // The text after << is built only when the check fails, that is when got holds a path, so
        // it is never dereferenced empty.
        if (c.want.empty()) {
            EXPECT_FALSE(got) << c.name << ": " << got->string();
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, t.tmp.path / c.want) << c.name;
        }
    }
}

// A folder, a file without execute permission and a dangling link are all passed over; the result
// is the bin2 link itself, not its target.
TEST(SpeechFindWhisper, FoldersAndNonExecutablesAreSkipped) {
    SpeechTree t;
    fs::create_directories(t.own / "whisper-cli");                       // a folder
    SpeechTree::program(t.speech / "whisper-cli", 0644);                 // not executable
    fs::create_symlink(t.tmp.path / "missing", t.bin1 / "whisper-cli");  // dangling link
    fs::path real = SpeechTree::program(t.tmp.path / "real");
    fs::create_symlink(real, t.bin2 / "whisper-cli");  // a link to a program counts
    EXPECT_EQ(speech::find_whisper("whisper-cli", t.places()), t.bin2 / "whisper-cli");
}

// The working folder holds an executable whisper-cli, yet with no own folders and an empty PATH
// the bare name is not found; "./whisper-cli" is returned unchanged and still relative. The folder
// is restored before any ASSERT can end the test.
TEST(SpeechFindWhisper, BareNameIsNeverLookedUpInTheWorkingFolder) {
    SpeechTree t;
    SpeechTree::program(t.tmp.path / "whisper-cli");
    fs::path before = fs::current_path();
    fs::current_path(t.tmp.path);
    auto got = speech::find_whisper("whisper-cli", speech::Places{{}, t.speech, ""});
    auto relative = speech::find_whisper("./whisper-cli", speech::Places{{}, t.speech, ""});
    fs::current_path(before);
    EXPECT_FALSE(got);
    ASSERT_TRUE(relative);  // two components: a path
    EXPECT_EQ(*relative, fs::path("./whisper-cli"));
}

// An existing setting file wins; a missing one, or one that is a folder, falls back to
// ggml-base.bin in the speech folder; the space in the name is kept.
TEST(SpeechModelPath, SettingThenSpeechFolder) {
    struct Case {
        const char* name;
        bool setting_exists;
        bool bundled_exists;
        bool setting_is_folder;
        std::string want;  // "setting", "bundled" or ""
    };
    const std::vector<Case> cases = {
        {"setting wins over bundled", true, true, false, "setting"},
        {"missing setting falls back", false, true, false, "bundled"},
        {"folder setting falls back", false, true, true, "bundled"},
        {"nothing", false, false, false, ""},
        {"setting alone", true, false, false, "setting"},
    };
    for (const auto& c : cases) {
        SpeechTree t;
        fs::path setting = t.tmp.path / "my model.bin";
        if (c.setting_exists) write_file(setting, "m");
        if (c.setting_is_folder) fs::create_directories(setting);
        if (c.bundled_exists) write_file(t.speech / "ggml-base.bin", "m");
        auto got = speech::model_path(setting.string(), t.places());
        if (c.want.empty()) {
            EXPECT_FALSE(got) << c.name;
        } else {
            ASSERT_TRUE(got) << c.name;
            EXPECT_EQ(*got, c.want == "setting" ? setting : t.speech / "ggml-base.bin") << c.name;
        }
    }
    // An empty setting goes straight to the speech folder's model.
    SpeechTree t;
    write_file(t.speech / "ggml-base.bin", "m");
    EXPECT_EQ(speech::model_path("", t.places()), t.speech / "ggml-base.bin");
}

// With only the program, the check is not ready yet names it, and resolving fills in the program
// but leaves the model empty; with the program gone, whisper keeps the setting's text.
TEST(SpeechCheckInstalled, ReadyMissingAndResolvedPaths) {
    SpeechTree t;
    fs::path program = SpeechTree::program(t.bin1 / "whisper-cli");
    model::Settings s;
    s.speech_language = "de";
    s.terminal = "xterm";

    auto missing = speech::check_installed(s, t.places());
    EXPECT_EQ(missing, (speech::SpeechCheck{false, program, false}));
    auto partly = speech::with_resolved_paths(s, t.places());
    EXPECT_EQ(partly.whisper, program.string());
    EXPECT_EQ(partly.whisper_model, "");

    write_file(t.speech / "ggml-base.bin", "m");
    EXPECT_EQ(speech::check_installed(s, t.places()), (speech::SpeechCheck{true, program, true}));
    auto full = speech::with_resolved_paths(s, t.places());
    EXPECT_EQ(full.whisper_model, (t.speech / "ggml-base.bin").string());
    EXPECT_EQ(full.speech_language, "de");
    EXPECT_EQ(full.terminal, "xterm");

    fs::remove(program);
    s.whisper = "nowhere-whisper";
    EXPECT_EQ(speech::check_installed(s, t.places()), (speech::SpeechCheck{false, std::nullopt, true}));
    EXPECT_EQ(speech::with_resolved_paths(s, t.places()).whisper, "nowhere-whisper");
}

// Runs against the real test program: its own folder first, then a folder named speech under a
// parent with a fixed name.
TEST(SpeechOwnFolders, ProgramFolderThenSpeechFolder) {
    auto folders = speech::own_speech_folders();
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders[0], fs::read_symlink("/proc/self/exe").parent_path());
    EXPECT_EQ(folders[1].filename(), "speech");
    EXPECT_EQ(folders[1].parent_path().filename(), "Vesmark Pyrvane");
}

// Surrounding white space is trimmed and a run of trailing dots becomes one, so "  boom...\n"
// gives "boom."; text already ending in one dot is kept as is, and empty text leaves a lone full
// stop.
TEST(DictationSetupErrorText, TrimsAndEndsWithOneFullStop) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"boom", "Couldn't set up dictation: boom. Try again."},
        {"  boom...\n", "Couldn't set up dictation: boom. Try again."},
        {"boom .", "Couldn't set up dictation: boom . Try again."},
        {"a. b.", "Couldn't set up dictation: a. b. Try again."},
        {"", "Couldn't set up dictation: . Try again."},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(dictation::setup_error_text(in), want) << in;
}

}  // namespace
