// Release versions: the folder-name rule and the comparison with our own.
#include "updater/version.h"

#include <gtest/gtest.h>

namespace {

TEST(ReleaseVersion, TextRule) {
    struct Case {
        std::string text;
        bool valid;
    };
    const Case cases[] = {
        {"0.6.17", true},
        {"v0.6.17", true},
        {"1.0.0-beta_2", true},
        {std::string(80, 'a'), true},
        {std::string(81, 'a'), false},
        {"", false},
        {".", false},
        {"..", false},
        {"...", true},  // not a path step of its own
        {"0.6/17", false},
        {"0.6\\17", false},
        {"0.6.17 ", false},
        {"0.6.17+build", false},  // "+" would not be a plain folder-name part here
        {"0.6.\xc3\xa9", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::valid_version_text(c.text), c.valid) << c.text;
}

TEST(ReleaseVersion, NewerThanOurs) {
    struct Case {
        const char* version;
        bool newer;
    };
    const Case cases[] = {
        {"v0.6.17", true},
        {"vv0.6.17", true},  // every leading "v" goes
        {"0.6.17", true},
        {"0.7.0", true},
        {"1.0.0", true},
        {"0.6.16", false},
        {"v0.6.16", false},
        {"0.6.16-beta.1", false},  // a pre-release ranks below its release
        {"0.6.16+build.5", true},  // build parts decide a tie
        {"0.6.15", false},
        {"0.6.9", false},
        {"0.10.0", true},  // numerically, not as text
        {"nightly", false},
        {"0.6", false},
        {"0.6.17.1", false},
        {"00.6.17", false},  // leading zeros are not semantic versions
        {"0.6.17-", false},
        {"V0.6.17", false},  // only a lower-case "v" is stripped
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::version_is_newer(c.version), c.newer) << c.version;
}

TEST(ReleaseVersion, PreReleasePrecedence) {
    // Each is below the next, as semantic versioning orders them.
    const char* ordered[] = {"1.0.0-alpha",   "1.0.0-alpha.1", "1.0.0-alpha.beta", "1.0.0-beta",
                             "1.0.0-beta.2",  "1.0.0-beta.11", "1.0.0-rc.1",       "1.0.0",
                             "1.0.0+build.1", "1.0.0+build.2", "1.0.0+build.10",   "1.0.0+build.a"};
    for (std::size_t i = 0; i + 1 < std::size(ordered); ++i) {
        EXPECT_TRUE(updater::version_is_newer(ordered[i + 1], ordered[i]))
            << ordered[i + 1] << " > " << ordered[i];
        EXPECT_FALSE(updater::version_is_newer(ordered[i], ordered[i + 1]))
            << ordered[i] << " < " << ordered[i + 1];
        EXPECT_FALSE(updater::version_is_newer(ordered[i], ordered[i])) << ordered[i];
    }
}

TEST(ReleaseVersion, ReleaseOfEitherSource) {
    EXPECT_TRUE(updater::is_newer_than_current(updater::SiteRelease{"x", "0.6.17", "u"}));
    EXPECT_FALSE(updater::is_newer_than_current(updater::RepositoryRelease{"c", "0.6.16", "u"}));
    EXPECT_TRUE(updater::is_newer_than_current(updater::RepositoryRelease{"c", "v1.0.0", "u"}));
}

}  // namespace
