// The inbox on the App: snapshots and cards events rebuild it, the first
// snapshot primes the seen turns, leaving the Inbox view marks what it
// listed as seen and saves the state file once, a dismissal saves too.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "app_support.h"
#include "common/json/reader.h"

namespace {

using app_test::Harness;
using app_test::hello;
using pv::json::Value;
using View = model::View;
using Ids = std::vector<std::string>;
namespace fs = std::filesystem;

Value ev(const std::string& text) {
    auto parsed = pv::json::parse(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed.ok() ? std::move(*parsed) : Value();
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

std::string ms(double v) { return std::to_string(static_cast<long long>(v)); }

struct InboxRoad : ::testing::Test {
    Harness h;
    std::unique_ptr<app::App> a;
    fs::path state;
    double now = 0;

    void SetUp() override {
        a = h.make();
        a->model.prefs.computer_use = false;
        a->handle_engine_event(hello());
        state = h.roaming() / "pyrvane-state.json";
        now = h.clock->millis;
    }
    void snapshot(const std::string& agents) {
        a->handle_engine_event(ev(R"({"type":"snapshot","agents":[)" + agents + "]}"));
    }
};

TEST_F(InboxRoad, SnapshotInboxLeaveSavesSeenOnce) {
    const std::string fresh = ms(now - 10 * 60e3);
    const std::string stale = ms(now - 3 * 3600e3);
    snapshot(R"({"id":"w","kind":"claude","handle":"w","state":"waiting","stateSince":)" + fresh + R"(},
                {"id":"old","kind":"claude","handle":"old","state":"waiting","stateSince":)" +
             stale + R"(},
                {"id":"run","kind":"claude","handle":"run","state":"working","stateSince":5})");
    EXPECT_EQ(a->model.inbox.fresh, Ids{"w"});
    EXPECT_EQ(a->model.inbox.earlier, Ids{"old"});
    // A snapshot does not save; the primed key reaches the file with the next save.
    fs::remove(state);

    a->set_view(View::Inbox);
    a->set_view(View::Agents);
    ASSERT_TRUE(fs::exists(state));
    const std::string saved = read_file(state);
    EXPECT_NE(saved.find("\"w@" + fresh + "\""), std::string::npos) << saved;
    EXPECT_NE(saved.find("\"old@" + stale + "\""), std::string::npos) << saved;
    EXPECT_TRUE(a->model.inbox.fresh.empty());
    EXPECT_EQ(a->model.inbox.earlier, (Ids{"w", "old"}));

    // Nothing new: leaving again writes nothing, closing the panel neither.
    fs::remove(state);
    a->set_view(View::Inbox);
    a->set_view(View::Assistant);
    a->set_view(View::Inbox);
    a->set_view(std::nullopt);
    EXPECT_FALSE(fs::exists(state));

    // A later snapshot does not prime: a three-hour-old new turn stays new.
    const std::string later_stale = ms(now - 4 * 3600e3);
    snapshot(R"({"id":"x","kind":"claude","handle":"x","state":"waiting","stateSince":)" + later_stale + "}");
    EXPECT_EQ(a->model.inbox.fresh, Ids{"x"});
}

TEST_F(InboxRoad, ClosingThePanelOnInboxMarksSeen) {
    snapshot(R"({"id":"q","kind":"claude","handle":"q","state":"needs_input","stateSince":7})");
    a->set_view(View::Inbox);
    fs::remove(state);
    a->set_view(std::nullopt);
    ASSERT_TRUE(fs::exists(state));
    EXPECT_NE(read_file(state).find("\"q@7\""), std::string::npos);
    EXPECT_EQ(a->model.inbox.fresh, Ids{"q"});  // a question stays new
}

TEST_F(InboxRoad, CardsEventsListAgentsWithWaitingCards) {
    snapshot(R"({"id":"run","kind":"claude","handle":"run","state":"working","stateSince":5},
                {"id":"gone","kind":"claude","handle":"gone","state":"working","live":false})");
    EXPECT_EQ(a->model.inbox, model::Inbox{});
    a->handle_engine_event(ev(R"({"type":"cards","launches":[
        {"id":"L","kind":"claude","cwd":"/p","title":"t","agentId":"run",
         "cards":[{"id":"c1","kind":"ask","state":"waiting"}]},
        {"id":"M","kind":"claude","cwd":"/p","title":"t","agentId":"gone",
         "cards":[{"id":"c2","kind":"ask","state":"waiting"}]},
        {"id":"N","kind":"claude","cwd":"/p","title":"t",
         "cards":[{"id":"c3","kind":"ask","state":"waiting"}]}]})"));
    EXPECT_EQ(a->model.inbox.fresh, Ids{"run"});
    a->handle_engine_event(ev(R"({"type":"cards"})"));
    EXPECT_EQ(a->model.inbox, model::Inbox{});
}

TEST_F(InboxRoad, DismissingHidesTheTurnAndSaves) {
    snapshot(R"({"id":"w","kind":"claude","handle":"w","state":"waiting","stateSince":9},
                {"id":"v","kind":"claude","handle":"v","state":"waiting","stateSince":8})");
    fs::remove(state);
    // Both waited for hours before the first snapshot: primed as seen.
    EXPECT_EQ(a->model.inbox.earlier, (Ids{"w", "v"}));
    a->dismiss_turns({"w@9", "ghost@1"});
    EXPECT_EQ(a->model.inbox.earlier, Ids{"v"});
    ASSERT_TRUE(fs::exists(state));
    const std::string saved = read_file(state);
    EXPECT_NE(saved.find(R"("dismissed":["w@9"])"), std::string::npos) << saved;

    // The agent waits again in a new turn: listed as new.
    snapshot(R"({"id":"w","kind":"claude","handle":"w","state":"waiting","stateSince":20},
                {"id":"v","kind":"claude","handle":"v","state":"waiting","stateSince":8})");
    EXPECT_EQ(a->model.inbox.fresh, Ids{"w"});
    EXPECT_EQ(a->model.inbox.earlier, Ids{"v"});
}

}  // namespace
