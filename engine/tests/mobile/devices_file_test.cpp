// devices.json on disk: private, replaced whole, and never silently lost when
// it did not read.
#include "mobile/devices_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "common/whole_file.h"

#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

using testing_support::TempDir;

mode_t mode_of(const fs::path& p) {
    struct stat st {};
    if (stat(p.c_str(), &st) != 0) return 0;
    return st.st_mode & 07777;
}

// What the code under test writes to standard error while `fn` runs.
template <class Fn>
std::string capture_stderr(Fn fn) {
    std::string templ = (fs::temp_directory_path() / "pv-stderr-XXXXXX").string();
    int fd = mkstemp(templ.data());
    int saved = dup(STDERR_FILENO);
    dup2(fd, STDERR_FILENO);
    fn();
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(fd);
    std::string out = pv::read_whole_file(templ).value();
    unlink(templ.c_str());
    return out;
}

model::Device phone(std::string bind) {
    return model::Device{std::move(bind), "Pixel", "android", std::string(64, 'b'),
                         1767225600000,   "tok",   false};
}

TEST(DevicesFile, SaveAndLoad) {
    TempDir tmp;
    fs::path dir = tmp.path() / "support" / "phone";
    EXPECT_TRUE(mobile::host::load_devices(dir).empty());

    std::lock_guard lock(mobile::host::devices_lock());
    std::vector<model::Device> list{phone("b-1"), phone("b-2")};
    ASSERT_TRUE(mobile::host::save_devices(dir, list).ok());
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "devices.json"), 0600u);
    EXPECT_EQ(pv::read_whole_file(dir / "devices.json").value(), model::devices_to_text(list));
    EXPECT_TRUE(mobile::host::load_devices(dir) == list);

    ASSERT_TRUE(mobile::host::save_devices(dir, {}).ok());
    EXPECT_EQ(pv::read_whole_file(dir / "devices.json").value(), "[]");
    EXPECT_FALSE(fs::exists(dir / "devices.json.bad"));
    // Only the list is left in the folder: no temporary file stays behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
}

// A file others could read is narrowed to 0600 by the next save.
TEST(DevicesFile, OpenFileBecomesPrivate) {
    TempDir tmp;
    std::ofstream(tmp.path() / "devices.json") << "[]";
    fs::permissions(tmp.path() / "devices.json", fs::perms(0644));
    ASSERT_TRUE(mobile::host::save_devices(tmp.path(), {phone("b-1")}).ok());
    EXPECT_EQ(mode_of(tmp.path() / "devices.json"), 0600u);
}

TEST(DevicesFile, UnreadableListIsKept) {
    struct Row {
        const char* name;
        std::string before;
    };
    static const Row kRows[] = {
        {"bad-1 not JSON", "[{\"bind\":"},
        {"bad-2 an element without credentialHash",
         R"([{"bind":"b","label":"l","platform":"p","pairedAt":1}])"},
        {"bad-3 a byte-order mark", "\xEF\xBB\xBF[]"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        TempDir tmp;
        std::ofstream(tmp.path() / "devices.json") << row.before;
        std::ofstream(tmp.path() / "devices.json.bad") << "older";
        // Loading stays silent and gives no device.
        std::string quiet =
            capture_stderr([&] { EXPECT_TRUE(mobile::host::load_devices(tmp.path()).empty()); });
        EXPECT_EQ(quiet, "");

        std::string log =
            capture_stderr([&] { ASSERT_TRUE(mobile::host::save_devices(tmp.path(), {phone("b-1")}).ok()); });
        EXPECT_EQ(pv::read_whole_file(tmp.path() / "devices.json.bad").value(), row.before);
        EXPECT_EQ(pv::read_whole_file(tmp.path() / "devices.json").value(),
                  model::devices_to_text({phone("b-1")}));
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        EXPECT_NE(log.find("did not read"), std::string::npos) << log;
        EXPECT_NE(log.find("devices.json.bad"), std::string::npos) << log;

        // The next save finds a good list and keeps the kept copy as it is.
        std::string none =
            capture_stderr([&] { ASSERT_TRUE(mobile::host::save_devices(tmp.path(), {}).ok()); });
        EXPECT_EQ(none, "");
        EXPECT_EQ(pv::read_whole_file(tmp.path() / "devices.json.bad").value(), row.before);
    }
}

// When the unreadable list cannot be kept, nothing is written over it.
TEST(DevicesFile, SaveFailsRatherThanLoseTheList) {
    TempDir tmp;
    std::ofstream(tmp.path() / "devices.json") << "{}";
    fs::create_directories(tmp.path() / "devices.json.bad" / "in-the-way");
    auto st = mobile::host::save_devices(tmp.path(), {phone("b-1")});
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().message.rfind("cannot keep the unreadable ", 0), 0u) << st.error().message;
    EXPECT_EQ(pv::read_whole_file(tmp.path() / "devices.json").value(), "{}");
}

}  // namespace
