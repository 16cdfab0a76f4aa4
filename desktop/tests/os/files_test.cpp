// The desktop's folders, its atomic write, the screenshot pruning, and
// settings.json: loading with the whole-file fallback, and the speech
// set-up's edit that keeps every other key.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <string>

#include "model/settings.h"
#include "model/support.h"
#include "os/folders.h"
#include "os/screenshots.h"
#include "os/settings_file.h"
#include "os/write_atomic.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_file;

using Env = std::map<std::string, std::string>;

// The returned lookup holds a reference to env, so it is only valid while the map lives. Each
// row's map outlives its use inside the loop.
pv::EnvLookup lookup_in(const Env& env) {
    return [&env](const char* name) -> const char* {
        auto it = env.find(name);
        return it == env.end() ? nullptr : it->second.c_str();
    };
}

// Gives the permission bits only, without the file-type bits, or 0 when stat fails. A missing path
// therefore never matches a real mode.
mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// Names in the folder, sorted.
std::string listing(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
    std::string out;
    for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
    return out;
}

TEST(Folders, ProductFolders) {
    struct Row {
        const char* name;
        Env env;
        const char* roaming;
        const char* local;
    };
    // With only HOME set, both folders sit under it. APPDATA and LOCALAPPDATA give the folders
    // directly. A relative APPDATA is skipped, USERPROFILE then stands in for the home folder, and
    // XDG_DATA_HOME gives the local folder.
    const Row rows[] = {
        {"folders-1.1",
         {{"HOME", "/home/u"}},
         "/home/u/.config/Vesmark Pyrvane",
         "/home/u/.local/share/Vesmark Pyrvane"},
        {"folders-1.2",
         {{"APPDATA", "/r"}, {"LOCALAPPDATA", "/l"}, {"HOME", "/home/u"}},
         "/r/Vesmark Pyrvane",
         "/l/Vesmark Pyrvane"},
        // A relative value is ignored.
        {"folders-1.3",
         {{"APPDATA", "AppData"}, {"USERPROFILE", "/p"}, {"XDG_DATA_HOME", "/x"}},
         "/p/.config/Vesmark Pyrvane",
         "/x/Vesmark Pyrvane"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto env = lookup_in(row.env);
        EXPECT_EQ(os::roaming_dir(env), row.roaming);
        EXPECT_EQ(os::local_data_dir(env), row.local);
    }
    EXPECT_EQ(os::settings_file().filename(), "settings.json");
    // With no lookup passed, the real environment is used, so this only checks the relation
    // between the two paths, not a fixed path.
    EXPECT_EQ(os::state_file().parent_path(), os::roaming_dir());
}

TEST(WriteAtomic, CreatesFoldersAndReplaces) {
    TempDir dir;
    auto target = dir.path / "a" / "b" / "c.json";
    ASSERT_TRUE(os::write_atomic(target, "one").ok());
    EXPECT_EQ(read_file(target), "one");
    // Folders that write_atomic creates get 0700, and a new file gets 0600.
    EXPECT_EQ(mode_of(dir.path / "a"), 0700u);
    EXPECT_EQ(mode_of(dir.path / "a" / "b"), 0700u);
    EXPECT_EQ(mode_of(target), 0600u);

    ASSERT_EQ(chmod(target.c_str(), 0644), 0);
    ASSERT_TRUE(os::write_atomic(target, "two").ok());
    EXPECT_EQ(read_file(target), "two");
    EXPECT_EQ(mode_of(target), 0644u);  // a replaced file keeps its mode
    // Only the target is left in the folder, so whatever temporary file the replace used is gone
    // after success.
    EXPECT_EQ(listing(target.parent_path()), "c.json");

    // A bare file name has no parent folder to write into, so it fails before anything is created.
    auto no_parent = os::write_atomic("c.json", "x");
    ASSERT_FALSE(no_parent.ok());
    EXPECT_EQ(no_parent.error().message, "missing parent folder");

    // A folder in the way: the error, and nothing left behind.
    write_file(dir.path / "file", "f");
    // A regular file sits where a folder is needed.
    auto blocked = os::write_atomic(dir.path / "file" / "x.json", "x");
    EXPECT_FALSE(blocked.ok());
    // Root ignores the read-only permission on the folder, so the refused-write check only means
    // something for other users.
    if (geteuid() != 0) {
        ASSERT_EQ(chmod(target.parent_path().c_str(), 0500), 0);
        auto denied = os::write_atomic(target, "three");
        chmod(target.parent_path().c_str(), 0700);
        EXPECT_FALSE(denied.ok());
        // A failed replace leaves the old contents and no leftover files in the folder.
        EXPECT_EQ(read_file(target), "two");
        EXPECT_EQ(listing(target.parent_path()), "c.json");
    }
}

TEST(Screenshots, PrunesWeekOldPngs) {
    TempDir dir;
    const auto now = fs::file_time_type::clock::now();
    // 604800 seconds is seven days. A file is removed only when it is strictly older than that:
    // one second over goes, exactly seven days stays.
    const auto week = std::chrono::seconds(604800);
    struct Row {
        const char* name;
        bool folder;
        fs::file_time_type::duration age;
        bool stays;
    };
    // Only regular files whose names end in lowercase ".png" are pruned. Upper-case extensions,
    // other extensions, "png" followed by more text, and folders all stay, however old.
    const Row rows[] = {
        {"old.png", false, week + std::chrono::hours(24), false},
        {"just-over.png", false, week + std::chrono::seconds(1), false},
        {"exactly.png", false, week, true},
        {"new.png", false, std::chrono::hours(1), true},
        {"OLD.PNG", false, week * 2, true},
        {"old.jpg", false, week * 2, true},
        {"old.png.bak", false, week * 2, true},
        {"folder.png", true, week * 2, true},
    };
    for (const auto& row : rows) {
        auto p = dir.path / row.name;
        if (row.folder) {
            fs::create_directory(p);
        } else {
            write_file(p, "x");
        }
        // Every entry gets its age by having its modification time moved back from the same now
        // that is passed to prune_screenshots, so the boundary rows are exact.
        fs::last_write_time(p, now - row.age);
    }
    // A link to an old file stays, and so does its target outside the folder.
    TempDir other;
    write_file(other.path / "target.png", "x");
    fs::last_write_time(other.path / "target.png", now - week * 2);
    fs::create_symlink(other.path / "target.png", dir.path / "link.png");

    // Runs once over the folder. The symlink to an old file is neither removed nor followed, so
    // its target elsewhere survives too.
    os::prune_screenshots(dir.path, now);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(fs::exists(dir.path / row.name), row.stays);
    }
    EXPECT_TRUE(fs::is_symlink(dir.path / "link.png"));
    EXPECT_TRUE(fs::exists(other.path / "target.png"));

    // A missing folder is no error.
    os::prune_screenshots(dir.path / "missing", now);
}

// One bad value costs the whole file: the caller then uses every default,
// not only the bad key's.
TEST(SettingsFile, Load) {
    struct Row {
        const char* name;
        const char* text;                // nullptr: no file
        void (*want)(model::Settings&);  // nullptr: the load fails
        const char* error;               // "" when any error will do
    };
    // The load-1 rows succeed and are compared field by field with defaults plus the row's
    // changes. The load-2 rows must fail, with the exact message where one is given. Unknown keys
    // are ignored, but a wrong type, a null, a duplicate key, an empty file, bytes that are not
    // UTF-8, or an array with too many elements fails the whole load.
    static const Row rows[] = {
        {"load-1.1", nullptr, [](model::Settings&) {}, nullptr},
        {"load-1.2", "{}", [](model::Settings&) {}, nullptr},
        {"load-1.3", R"({"terminal": "kitty", "extra": {"a": [1]}})",
         [](model::Settings& s) { s.terminal = "kitty"; }, nullptr},
        {"load-1.4", R"([false, false, false, false, "xterm"])",
         [](model::Settings& s) {
             s.notifications = false;
             s.terminal = "xterm";
         },
         nullptr},
        {"load-1.5", " \n{\"speech_language\": \"\"}\n", [](model::Settings& s) { s.speech_language = ""; },
         nullptr},
        {"load-2.1", R"({"terminal": "kitty", "toolkit": "yes"})", nullptr,
         R"(invalid type: string "yes", expected a boolean at line 1 column 38)"},
        {"load-2.2", R"({"terminal": null})", nullptr,
         "invalid type: null, expected a string at line 1 column 17"},
        {"load-2.3", R"({"bus": true, "terminal": "kitty", "bus": true})", nullptr,
         "duplicate field `bus` at line 1 column 40"},
        {"load-2.4", "", nullptr, "EOF while parsing a value at line 1 column 0"},
        {"load-2.5", "{\"terminal\": \"\xFF\"}", nullptr, ""},
        {"load-2.6", "[1,2,3,4,5,6,7,8,9,10,11]", nullptr, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        auto file = dir.path / "settings.json";
        if (row.text) write_file(file, row.text);
        auto s = model::Settings::load(file);
        if (row.want) {
            ASSERT_TRUE(s.ok()) << s.error().message;
            model::Settings want;
            row.want(want);
            EXPECT_EQ(model_test::dump(*s), model_test::dump(want));
        } else {
            ASSERT_FALSE(s.ok());
            // An empty message means only that the load must fail. Rows with a want leave this
            // null, so it is only read in this branch.
            if (*row.error) {
                EXPECT_EQ(s.error().message, row.error);
            }
        }
    }
    // A folder in place of the file is unreadable, not missing; a missing
    // folder is missing.
    TempDir dir;
    fs::create_directory(dir.path / "settings.json");
    // A folder in place of the file fails, but a missing parent folder loads the defaults, with
    // whisper set to "whisper-cli".
    EXPECT_FALSE(model::Settings::load(dir.path / "settings.json").ok());
    auto s = model::Settings::load(dir.path / "nowhere" / "settings.json");
    ASSERT_TRUE(s.ok());
    EXPECT_EQ(s->whisper, "whisper-cli");
}

TEST(SettingsFile, SpeechEdit) {
    struct Row {
        const char* name;
        const char* before;  // nullptr: no file
        const char* after;   // the file after the edit; nullptr: refused
        const char* error;
    };
    // The edit writes sorted keys with two-space indentation. It always sets whisper and
    // whisper_model, keeps every other key (nulls and nested values included), keeps a non-empty
    // string speech_language, and replaces an empty or non-string one with "auto". Invalid JSON or
    // a top level that is not an object is refused.
    static const Row rows[] = {
        {"speech-1.1", nullptr,
         "{\n  \"speech_language\": \"auto\",\n  \"whisper\": \"whisper-cli\",\n  \"whisper_model\": "
         "\"/m.bin\"\n}",
         nullptr},
        {"speech-1.2",
         R"({"welcome_seen": true, "zeta": {"k": [1, null]}, "bus": false, "speech_language": "", "terminal": null})",
         "{\n  \"bus\": false,\n  \"speech_language\": \"auto\",\n  \"terminal\": null,\n  \"welcome_seen\": "
         "true,\n"
         "  \"whisper\": \"whisper-cli\",\n  \"whisper_model\": \"/m.bin\",\n  \"zeta\": {\n    \"k\": [\n   "
         "   1,\n"
         "      null\n    ]\n  }\n}",
         nullptr},
        {"speech-1.3",
         R"({"speech_language": "de", "whisper": "old", "toolkit": true, "notifications": true,)"
         R"( "check_updates": false, "notify_finished": true})",
         "{\n  \"check_updates\": false,\n  \"notifications\": true,\n  \"notify_finished\": true,\n"
         "  \"speech_language\": \"de\",\n  \"toolkit\": true,\n  \"whisper\": \"whisper-cli\",\n"
         "  \"whisper_model\": \"/m.bin\"\n}",
         nullptr},
        {"speech-1.4", R"({"speech_language": 5})",
         "{\n  \"speech_language\": \"auto\",\n  \"whisper\": \"whisper-cli\",\n  \"whisper_model\": "
         "\"/m.bin\"\n}",
         nullptr},
        {"speech-2.1", "", nullptr, "Pyrvane's settings.json isn't valid JSON"},
        {"speech-2.2", "{\"a\": ", nullptr, "Pyrvane's settings.json isn't valid JSON"},
        {"speech-2.3", "[1]", nullptr, "Pyrvane's settings.json isn't a JSON object"},
        {"speech-2.4", "null", nullptr, "Pyrvane's settings.json isn't a JSON object"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempDir dir;
        // For rows with no file, the parent folder does not exist either, so speech-1.1 also shows
        // that the edit creates it.
        auto file = dir.path / "Vesmark Pyrvane" / "settings.json";
        if (row.before) {
            fs::create_directories(file.parent_path());
            write_file(file, row.before);
        }
        auto st = os::set_speech_settings(file, "whisper-cli", "/m.bin");
        if (row.after) {
            ASSERT_TRUE(st.ok()) << st.error().full_text();
            EXPECT_EQ(read_file(file), row.after);
        } else {
            ASSERT_FALSE(st.ok());
            EXPECT_EQ(st.error().message, row.error);
            EXPECT_EQ(read_file(file), row.before);  // untouched
        }
    }

    // A file that cannot be read is never overwritten.
    TempDir dir;
    auto folder_in_the_way = dir.path / "settings.json";
    fs::create_directory(folder_in_the_way);
    // Reading a folder fails, and the edit stops there with a cause attached, without deleting or
    // replacing the folder.
    auto st = os::set_speech_settings(folder_in_the_way, "whisper-cli", "/m.bin");
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message, "couldn't read Pyrvane's settings");
    EXPECT_FALSE(st.error().causes.empty());
    EXPECT_TRUE(fs::is_directory(folder_in_the_way));

    // The edited file still loads, with the set-up's values.
    auto file = dir.path / "edited.json";
    write_file(file, R"({"terminal": "kitty"})");
    // The edited file must still pass the strict load above, so the keys it adds have to have the
    // types the settings model expects.
    ASSERT_TRUE(os::set_speech_settings(file, "/opt/w/whisper-cli", "/m.bin").ok());
    auto s = model::Settings::load(file);
    ASSERT_TRUE(s.ok()) << s.error().message;
    EXPECT_EQ(s->terminal, "kitty");
    EXPECT_EQ(s->whisper, "/opt/w/whisper-cli");
    EXPECT_EQ(s->whisper_model, "/m.bin");
    EXPECT_EQ(s->speech_language, "auto");
}

}  // namespace
