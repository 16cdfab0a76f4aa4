// The desktop's update services: whether a release source is configured,
// and the update check they start, against a fake release repository.
#include <gtest/gtest.h>

#include "app/services.h"
#include "support/http_fake.h"
#include "support/programs.h"
#include "updater/bundle_support.h"

namespace {

using desktop_test::EnvGuard;
using desktop_test::HttpFake;

// Each case sets both variables, with either one possibly unset.
TEST(UpdateServices, SourcesKnownOnlyWhenOneIsSet) {
    struct Case {
        std::optional<std::string> downloads;
        std::optional<std::string> releases;
        bool known;
    };
    // Empty strings count the same as unset. A plain http download address is refused, while an
    // https one or a releases repository is enough.
    const Case cases[] = {
        {std::nullopt, std::nullopt, false},
        {"", "", false},
        {"http://example.com/download/", std::nullopt, false},  // not an allowed address
        {"https://example.com/download/", std::nullopt, true},
        {std::nullopt, "https://example.com/o/r", true},
    };
    for (const auto& c : cases) {
        // A new guard for each case keeps one case's variables from leaking into the next.
        EnvGuard env;
        env.set("PYRVANE_DOWNLOADS_URL", c.downloads);
        env.set("PYRVANE_RELEASES_URL", c.releases);
        EXPECT_EQ(app::desktop_services()->update_sources_known(), c.known)
            << c.downloads.value_or("-") << " " << c.releases.value_or("-");
    }
}

TEST(UpdateServices, TheCheckPostsWhatTheRepositoryHas) {
    HttpFake fake;
    const std::string asset = "Vesmark-Pyrvane-linux-x86_64.tar.gz";
    // Asset URLs point back at the fake server, so the whole check stays local.
    const std::string prefix = fake.base() + "/o/r/releases/download/v0.7.0/";
    fake.answer("/o/r/releases/latest",
                {200, R"({"tag_name":"v0.7.0","assets":[{"name":")" + asset +
                          R"(","browser_download_url":")" + prefix + asset + R"("},{"name":")" + asset +
                          R"(.sha256","browser_download_url":")" + prefix + asset + R"(.sha256"}]})"});
    EnvGuard env;
    // With the downloads address unset, the releases repository is the only source to check.
    env.set("PYRVANE_DOWNLOADS_URL", std::nullopt);
    env.set("PYRVANE_RELEASES_URL", fake.base() + "/o/r");
    app::Channel<app::WorkerMessage> channel;
    app::desktop_services()->start_update_check(channel.sender());
    std::optional<app::WorkerMessage> message;
    // The check posts its result through the channel rather than returning it, so the test polls
    // until a message arrives or wait_until gives up.
    ASSERT_TRUE(desktop_test::wait_until([&] { return (message = channel.try_receive()).has_value(); }));
    auto* checked = std::get_if<app::WorkerMessage::UpdateChecked>(&message->v);
    ASSERT_NE(checked, nullptr);
    // On failure, the error's full text is printed.
    ASSERT_TRUE(checked->result.ok()) << checked->result.error().full_text();
    // The version comes from the release's tag_name.
    EXPECT_EQ(updater::release_version(*checked->result), "v0.7.0");
}

}  // namespace
