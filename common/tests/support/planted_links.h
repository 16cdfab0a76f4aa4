// Links planted by a same-user attacker at the names a writer uses: each points
// to a file (or a missing name) in a folder of its own outside the folder
// under test, so that a test can tell whether anything was written through.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pv_test {

class PlantedLinks {
public:
    PlantedLinks() {
        std::string templ = (std::filesystem::temp_directory_path() / "pv-outside-XXXXXX").string();
        outside_ = ::mkdtemp(templ.data());
    }
    ~PlantedLinks() {
        std::error_code ec;
        std::filesystem::remove_all(outside_, ec);
    }
    PlantedLinks(const PlantedLinks&) = delete;
    PlantedLinks& operator=(const PlantedLinks&) = delete;

    // A link at `at` to a file of its own outside, holding "outside", mode 0644.
    void plant(const std::filesystem::path& at) {
        const std::filesystem::path victim = next_victim();
        std::ofstream(victim, std::ios::binary) << kOutsideBytes;
        std::filesystem::permissions(victim, std::filesystem::perms(0644));
        link(victim, at);
    }

    // A link at `at` to a name outside that does not exist.
    void plant_dangling(const std::filesystem::path& at) { link(next_victim(), at); }

    // Every victim is as it was planted: the files hold their bytes and mode,
    // the missing names are still missing, and nothing else appeared.
    void expect_outside_unchanged() const {
        std::size_t entries = 0;
        for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(outside_)) ++entries;
        std::size_t files = 0;
        for (const Victim& v : victims_) {
            struct stat st {};
            const bool there = ::lstat(v.path.c_str(), &st) == 0;
            if (!v.existed) {
                EXPECT_FALSE(there) << v.path << " was created through a link";
                continue;
            }
            ++files;
            ASSERT_TRUE(there) << v.path;
            EXPECT_EQ(st.st_mode, S_IFREG | 0644u) << v.path;
            std::ifstream in(v.path, std::ios::binary);
            std::stringstream bytes;
            bytes << in.rdbuf();
            EXPECT_EQ(bytes.str(), kOutsideBytes) << v.path << " was written through a link";
        }
        EXPECT_EQ(entries, files) << "files appeared outside the folder";
    }

private:
    static constexpr const char* kOutsideBytes = "outside";

    struct Victim {
        std::filesystem::path path;
        bool existed = false;
    };

    std::filesystem::path next_victim() { return outside_ / ("victim-" + std::to_string(victims_.size())); }

    void link(const std::filesystem::path& victim, const std::filesystem::path& at) {
        std::error_code ec;
        std::filesystem::create_directories(at.parent_path(), ec);
        std::filesystem::create_symlink(victim, at);
        victims_.push_back({victim, std::filesystem::exists(victim)});
    }

    std::filesystem::path outside_;
    std::vector<Victim> victims_;
};

// `path` is a regular file (not a link) of mode 0600.
inline void expect_private_regular_file(const std::filesystem::path& path) {
    struct stat st {};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0) << path;
    EXPECT_EQ(st.st_mode, S_IFREG | 0600u) << path;
}

}  // namespace pv_test
