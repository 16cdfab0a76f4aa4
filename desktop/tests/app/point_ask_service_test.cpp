// A Point & Ask question through the desktop's own backends: the real ask
// client against a fake AI service on 127.0.0.1 (PYRVANE_AI_URL) answers into
// the card's turn, with the region, the context line and the mode sent.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/shots/crop.h"
#include "app_support.h"
#include "support/scoped_env.h"
#include "vesmark_ai/fake_ai_service.h"

namespace {

using namespace std::chrono_literals;

TEST(PointAskService, AQuestionIsAnsweredByTheService) {
    test::FakeAiService fake;
    ASSERT_TRUE(fake.running());
    fake.reply({200,
                {"data: {\"type\":\"delta\",\"text\":\"A bar \"}\n",
                 "data: {\"type\":\"delta\",\"text\":\"chart.\"}\n", "data: {\"type\":\"done\"}\n"}});
    desktop_test::ScopedEnv env;
    env.set("PYRVANE_AI_URL", fake.base_url());
    env.set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");  // no keyring of the user's

    app_test::Harness h;
    h.backends = worker::desktop_backends(h.local());
    auto a = h.make();
    a->update();  // the start-up's own results first (no saved sign-in)
    a->account_session = os::AccountSession{"tok-9", std::chrono::steady_clock::now() + 1h, "me@x.org"};
    a->model.point_ask.phase = model::PointAskPhase::Card;
    model::AppContext code;
    code.name = "Code";
    code.window = "main.rs";
    a->model.point_ask.context = code;
    os::CapturedPicture region{32, 24, std::vector<std::uint8_t>(32u * 24u * 4u, 120)};
    a->point_ask_picture = *shots::crop_to_png(region, {0, 0, 32, 24});
    a->model.point_ask.screenshot = model::Capture{model::Capture::State::Ready, "/shots/p.png", {}};

    a->inputs.point_ask = "What kind of chart is it?";
    a->apply_action(app::Action::AskPointAsk{});
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (a->model.point_ask.asking && std::chrono::steady_clock::now() < until) {
        a->update();
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_FALSE(a->model.point_ask.asking);
    ASSERT_EQ(a->model.point_ask.turns.size(), 1u);
    EXPECT_EQ(a->model.point_ask.turns[0].answer, "A bar chart.");
    EXPECT_FALSE(a->model.point_ask.turns[0].failed);
    const auto asks = fake.asks();
    ASSERT_EQ(asks.size(), 1u);
    EXPECT_EQ(asks[0].header("Authorization"), "Bearer tok-9");
    EXPECT_NE(asks[0].body.find(R"("mode":"point_task")"), std::string::npos) << asks[0].body;
    EXPECT_NE(asks[0].body.find(R"(App: Code, window \"main.rs\")"), std::string::npos) << asks[0].body;
    EXPECT_NE(asks[0].body.find(R"("question":"What kind of chart is it?")"), std::string::npos)
        << asks[0].body;
    EXPECT_NE(asks[0].body.find("image"), std::string::npos) << asks[0].body;
}

}  // namespace
