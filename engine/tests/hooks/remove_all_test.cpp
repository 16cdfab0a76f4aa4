// remove-all when the support folder cannot be deleted at once: the tries,
// and the one-shot autostart entry that deletes the folder and then itself,
// run here the way a desktop reads its Exec key.
#include "hooks/remove_all.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>

#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The arguments of an Exec value as the Desktop Entry format reads them: the
// string escapes first, then double-quoted arguments with their backslash
// escapes, then "%%" as "%". None when the value breaks a rule.
std::optional<std::vector<std::string>> exec_words(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        // The increment consumes the backslash and checks in the same step that a character
        // follows, so a value ending in a lone backslash is rejected and never read past its end.
        if (++i == value.size()) return std::nullopt;
        // The table is rebuilt at each backslash. A letter outside it returns none instead of
        // being kept as it stands.
        const std::map<char, char> escapes = {
            {'s', ' '}, {'n', '\n'}, {'t', '\t'}, {'r', '\r'}, {'\\', '\\'}};
        auto it = escapes.find(value[i]);
        if (it == escapes.end()) return std::nullopt;
        text += it->second;
    }
    // The second pass splits the unescaped text. Runs of spaces between arguments are skipped, so
    // they never produce empty words.
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        std::string word;
        // This is stricter than the format: a bare argument is rejected. Words 0 to 5 parsing at
        // all therefore proves the writer quoted every argument, the rm path and the flags
        // included.
        if (text[i] != '"') return std::nullopt;  // every argument is written quoted
        for (++i;; ++i) {
            // Reaching the end of the text before the closing quote means the quote was never
            // closed, so the value is rejected.
            if (i == text.size()) return std::nullopt;
            if (text[i] == '"') break;
            if (text[i] == '\\') {
                if (++i == text.size() || std::string("\"`$\\").find(text[i]) == std::string::npos)
                    return std::nullopt;
            } else if (std::string("`$").find(text[i]) != std::string::npos) {
                return std::nullopt;  // must have been escaped
            }
            word += text[i];
        }
        // This steps past the closing quote. Any following character other than a space or another
        // opening quote fails the check on the next round.
        ++i;
        std::string plain;
        // The third pass turns %% into a single %. Any other percent, such as the %u in the test
        // folder name, counts as a field code and rejects the value; for example 50%%u becomes
        // 50%u.
        for (std::size_t k = 0; k < word.size(); ++k) {
            if (word[k] == '%') {
                if (k + 1 == word.size() || word[k + 1] != '%') return std::nullopt;  // a field code
                ++k;
            }
            plain += word[k];
        }
        words.push_back(plain);
    }
    return words;
}

// USERPROFILE, LOCALAPPDATA and APPDATA point into a temporary folder, and each variable's old
// value is saved for TearDown. The LOCALAPPDATA name carries a space, double and single quotes,
// $HOME, backticks, a backslash-n, %u and a tab, so the Exec line has to escape at every level.
class RemoveAll : public ::testing::Test {
protected:
    void SetUp() override {
        set("USERPROFILE", (tmp_.path() / "home").string());
        set("LOCALAPPDATA", (tmp_.path() / "lo cal \"q\" $HOME `x` \\n 'y' %u\ttab").string());
        set("APPDATA", (tmp_.path() / "roaming").string());
        unset("CLAUDE_CONFIG_DIR");
        unset("CODEX_HOME");
        // support_ must repeat the exact LOCALAPPDATA name, because the expected messages and rm
        // arguments are compared with it as is.
        support_ = tmp_.path() / "lo cal \"q\" $HOME `x` \\n 'y' %u\ttab" / "Vesmark Pyrvane";
        fs::create_directories(support_ / "bin");
        // The tree is never empty. The immutable-attribute test locks this same file.
        std::ofstream(support_ / "bin/pyrvane-engine") << "in use";
    }
    void TearDown() override {
        // Each touched variable is either set back to its saved value or unset if it had none
        // before the test.
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        ::setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        ::unsetenv(name.c_str());
    }
    void remember(const std::string& name) {
        // Only the first call for a name records anything. A later set or unset of the same name
        // must not replace the value from before the test.
        if (saved_.contains(name)) return;
        const char* old = std::getenv(name.c_str());
        saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }

    // Every reported line is appended to out_ or err_, so the tests compare whole lists of
    // messages.
    hooks::ReportLines lines_{
        .out = [this](std::string_view l) { out_.emplace_back(l); },
        .err = [this](std::string_view l) { err_.emplace_back(l); },
    };
    testing_support::TempDir tmp_;
    fs::path support_;
    std::vector<std::string> out_, err_;
    // Maps each touched variable to its value before the test; nullopt means it was unset.
    std::map<std::string, std::optional<std::string>> saved_;
};

TEST_F(RemoveAll, LeavesTheRestToTheNextSignIn) {
    int tries = 0, pauses = 0;
    // remove_tree fails every time. A pause counts 1 when it waits exactly kRemovalPause and 100
    // otherwise, so a total of 10 also proves that every wait used that constant.
    hooks::FolderRemoval stuck{
        .remove_tree = [&](const fs::path&) { return ++tries, false; },
        .pause = [&](std::chrono::milliseconds wait) { pauses += wait == hooks::kRemovalPause ? 1 : 100; },
    };
    auto s = hooks::remove_all(lines_, stuck);
    ASSERT_TRUE(s.ok()) << s.error().full_text();
    // Eleven tries and ten pauses: one pause between each pair of tries, none after the last.
    EXPECT_EQ(tries, 11);
    EXPECT_EQ(pauses, 10);
    // Scheduling the rest still counts as success, with a message saying what is left.
    EXPECT_EQ(out_, std::vector<std::string>{
                        "Removed " + support_.string() +
                        " except files still in use; Linux removes those when you next sign in"});

    // The entry lands under tmp_/roaming because SetUp pointed APPDATA there.
    const fs::path entry = tmp_.path() / "roaming/autostart/vesmark-pyrvane-cleanup.desktop";
    EXPECT_EQ(hooks::cleanup_entry_path(), entry);
    const std::string text = read_file(entry);
    ASSERT_TRUE(text.starts_with("[Desktop Entry]\nType=Application\nName=Vesmark Pyrvane cleanup\nExec="))
        << text;
    // Adding 5 skips "Exec=". The value runs up to the next newline.
    const std::size_t exec = text.find("Exec=") + 5;
    auto words = exec_words(text.substr(exec, text.find('\n', exec) - exec));
    ASSERT_TRUE(words);
    // Six words: an rm binary, -r, -f and "--" (so that no path is read as an option), then the
    // folder and the entry itself.
    ASSERT_EQ(words->size(), 6u);
    // Only the tail of the rm path is checked; which folder holds rm is left to the code under
    // test.
    EXPECT_TRUE((*words)[0].ends_with("/rm"));
    EXPECT_EQ(std::vector<std::string>(words->begin() + 1, words->end()),
              (std::vector<std::string>{"-r", "-f", "--", support_.string(), entry.string()}));

    // What the desktop runs at the next sign-in.
    auto ran = testing_support::run_process(*words);
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_FALSE(fs::exists(support_));
    EXPECT_FALSE(fs::exists(entry));
    // rm removes the folder and the entry but keeps the odd-named parent folder.
    EXPECT_TRUE(fs::exists(support_.parent_path()));
}

TEST_F(RemoveAll, SchedulingFails) {
    // roaming is made a plain file, so the autostart folder cannot be created under it. Scheduling
    // then fails, nothing is reported on out_, and the folder remains.
    std::ofstream(tmp_.path() / "roaming") << "a file where the folder goes";
    hooks::FolderRemoval stuck{.remove_tree = [](const fs::path&) { return false; },
                               .pause = [](std::chrono::milliseconds) {}};
    auto s = hooks::remove_all(lines_, stuck);
    ASSERT_FALSE(s.ok());
    EXPECT_EQ(s.error().message, "scheduling the rest of Pyrvane's folder for removal");
    EXPECT_TRUE(out_.empty());
    EXPECT_TRUE(fs::exists(support_));
}

TEST_F(RemoveAll, GoneOnALaterTry) {
    int tries = 0;
    hooks::FolderRemoval slow{
        .remove_tree =
            [&](const fs::path& folder) {
                // The first two tries fail and the third really deletes, after which remove_all is
                // expected to stop trying.
                if (++tries < 3) return false;
                fs::remove_all(folder);
                return true;
            },
        .pause = [](std::chrono::milliseconds) {},
    };
    ASSERT_TRUE(hooks::remove_all(lines_, slow).ok());
    EXPECT_EQ(tries, 3);
    EXPECT_EQ(out_, std::vector<std::string>{"Removed " + support_.string()});
    // When removal finishes, no autostart entry is written.
    EXPECT_FALSE(fs::exists(hooks::cleanup_entry_path()));
}

TEST_F(RemoveAll, StopsTheBusDaemonBeforeTheFolderGoes) {
    std::vector<std::string> order;
    hooks::FolderRemoval removal{
        .remove_tree =
            [&](const fs::path& folder) {
                order.push_back("remove");
                fs::remove_all(folder);
                return true;
            },
        .pause = [](std::chrono::milliseconds) {},
        .release_files = {[&] { order.push_back("stop"); }},
    };
    ASSERT_TRUE(hooks::remove_all(lines_, removal).ok());
    // The release_files callbacks must run before the first remove_tree call.
    EXPECT_EQ(order, (std::vector<std::string>{"stop", "remove"}));
}

// A file that even root cannot delete: the immutable attribute (where the
// file system has it), with the real removal and no pauses.
TEST_F(RemoveAll, ImmutableFileWithTheRealRemoval) {
    const fs::path stuck_file = support_ / "bin/pyrvane-engine";
    auto set_flag = testing_support::run_process({"/usr/bin/chattr", "+i", stuck_file.string()});
    // The test is skipped where chattr cannot set the flag, for example on a file system without
    // it.
    if (set_flag.status != 0) GTEST_SKIP() << "no immutable attribute here: " << set_flag.err;
    hooks::FolderRemoval real = hooks::real_folder_removal();
    // This is the real removal, but with pauses that return at once so the retries do not wait.
    real.pause = [](std::chrono::milliseconds) {};
    auto s = hooks::remove_all(lines_, real);
    // The flag is cleared before any assertion, so the temporary folder can still be deleted when
    // an assertion fails.
    testing_support::run_process({"/usr/bin/chattr", "-i", stuck_file.string()});
    ASSERT_TRUE(s.ok()) << s.error().full_text();
    // Only the last out line is checked; the real removal may report other lines before it.
    EXPECT_EQ(out_.back(), "Removed " + support_.string() +
                               " except files still in use; Linux removes those when you next sign in");
    EXPECT_TRUE(fs::exists(stuck_file));
    EXPECT_TRUE(fs::exists(hooks::cleanup_entry_path()));
}

}  // namespace
