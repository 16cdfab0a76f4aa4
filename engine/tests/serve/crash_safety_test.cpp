// Sudden death of a serving engine with the card road busy: `serve` runs
// the cards service while a task-tool client asks cards (in turn an MCP
// client through `cards-mcp`, and the card pipe spoken directly) and the
// desktop answers them on serve's standard input, and a second process
// admits launches through the launch registry (in three rounds of four).
// Meanwhile an outside reader (another program with a connection of its own,
// as the sqlite3 shell or a backup tool) opens cards.db at random moments,
// runs a SELECT and closes it again. Serve and the admitter are killed with
// SIGKILL at a random moment, again and again. After each kill cards.db
// passes its integrity check, every card whose answer serve confirmed is
// still answered with that answer, every launch key file is whole, and the
// next serve opens the store and serves the pipe again.
//
// PV_CRASH_ROUNDS sets the number of kills (15 by default; 100 for the full
// run) and PV_CRASH_SEED the random seed (printed, so a failure repeats).
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <thread>

#include "cards/cards_db.h"
#include "cards/ipc/card_pipe.h"
#include "cards/launch_registry.h"
#include "common/json/reader.h"
#include "common/random_uuid.h"
#include "support/event_lines.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;                // generous: the suite runs in parallel
constexpr int kDefaultRounds = 15;         // kills in the normal suite
constexpr int kStartMs = 400;              // a kill in the start falls this long after it at most
constexpr int kRoadMs = 500;               // a kill on the road falls this long after it began at most
constexpr std::size_t kKeyHexDigits = 64;  // a launch key: 32 random bytes in lower-case hex
constexpr int kReaderGapMs = 60;           // an outside read starts this long after the one before at most
constexpr int kReaderHoldMs = 40;          // and keeps its connection this long after its SELECT at most

int env_int(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text && *text ? std::atoi(text) : fallback;
}

// A fresh operation id: a random UUID in its hyphenated form.
std::string operation_id() {
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

using testing_support::type_of;

class CrashSafetyTest : public ::testing::Test {
protected:
    CrashSafetyTest() {
        fs::create_directories(tmp_.path() / "local");
        fs::create_directories(tmp_.path() / "home");
        support_ = tmp_.path() / "local" / "Vesmark Pyrvane";
    }

    std::vector<std::string> env() const {
        return {"LOCALAPPDATA=" + (tmp_.path() / "local").string(),
                "APPDATA=" + (tmp_.path() / "roaming").string(),
                "USERPROFILE=" + (tmp_.path() / "home").string()};
    }

    std::unique_ptr<LiveProcess> start_serve() {
        return std::make_unique<LiveProcess>(testing_support::engine_argv({"serve"}), env());
    }

    // The next line of `p` that satisfies `want`, looking in short slices so
    // that a kill ends the wait at once; none when killed or after kSoon.
    template <class Pred>
    static std::optional<std::string> next_line(LiveProcess& p, const std::atomic<bool>& killed, Pred want) {
        const auto until = std::chrono::steady_clock::now() + kSoon;
        while (!killed && std::chrono::steady_clock::now() < until)
            if (auto line = p.read_line_where(LiveProcess::out, 100ms, want)) return line;
        return std::nullopt;
    }

    // Answers a card as the desktop does; true once serve confirmed it.
    bool answer_card(LiveProcess& serve, const std::string& card, std::int64_t revision) {
        const std::string text = "answer " + std::to_string(serial_++);
        nlohmann::json answer = {{"type", "card.answer"},
                                 {"requestId", "r" + std::to_string(serial_)},
                                 {"cardId", card},
                                 {"revision", revision},
                                 {"answer", {{"text", text}}}};
        if (!serve.write(answer.dump() + "\n")) return false;
        auto result = serve.read_line_where(LiveProcess::out, kSoon,
                                            [](const std::string& l) { return type_of(l) == "cardResult"; });
        if (!result) return false;
        auto j = nlohmann::json::parse(*result);
        EXPECT_TRUE(j["ok"].get<bool>()) << *result;
        if (!j["ok"].get<bool>()) return false;
        answered_[card] = text;
        return true;
    }

    // The card road through `cards-mcp`: an MCP client calls ask_person, the
    // desktop answers the waiting card, the call returns the answer.
    void drive_mcp(LiveProcess& serve, std::atomic<bool>& killed, std::atomic<bool>& on_road) {
        LiveProcess mcp(testing_support::engine_argv({"cards-mcp", launch_}), env());
        ASSERT_TRUE(mcp.started());
        auto send = [&](int id, const char* method, nlohmann::json params) {
            return mcp.write(
                nlohmann::json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}
                    .dump() +
                "\n");
        };
        auto response_to = [&](int id) {
            return next_line(mcp, killed, [id](const std::string& l) {
                auto j = nlohmann::json::parse(l, nullptr, false);
                return j.is_object() && j.contains("id") && j["id"] == id;
            });
        };
        if (!send(1, "initialize",
                  {{"protocolVersion", "2025-06-18"},
                   {"capabilities", nlohmann::json::object()},
                   {"clientInfo", {{"name", "crash test"}, {"version", "1"}}}}) ||
            !response_to(1))
            return;
        (void)mcp.write(R"({"jsonrpc":"2.0","method":"notifications/initialized"})"
                        "\n");
        for (int id = 2; !killed; ++id) {
            if (!send(id, "tools/call", {{"name", "ask_person"}, {"arguments", {{"question", "Go on?"}}}}))
                return;
            nlohmann::json card;
            auto cards = next_line(serve, killed, [&](const std::string& l) {
                auto j = nlohmann::json::parse(l, nullptr, false);
                if (!j.is_object() || j.value("type", "") != "cards") return false;
                for (const auto& launch : j["launches"])
                    if (launch.value("id", "") == launch_)
                        for (const auto& c : launch["cards"])
                            if (c.value("state", "") == "waiting" && !answered_.contains(c.value("id", ""))) {
                                card = c;
                                return true;
                            }
                return false;
            });
            if (!cards) return;
            on_road = true;  // the road has begun: a card waits
            if (!answer_card(serve, card["id"].get<std::string>(), card["revision"].get<std::int64_t>()))
                return;
            auto told = response_to(id);
            if (!told) return;
            EXPECT_NE(told->find("The person"), std::string::npos) << *told;
            ++mcp_cards_;
        }
    }

    fs::path pipe() const {
        return platform::socket_path(platform::socket_dir(), cards::ipc::pipe_name(support_));
    }

    // One card operation of the client's launch; none when serve is gone.
    std::optional<pv::json::Value> op(nlohmann::json members) {
        members["launch"] = launch_;
        members["key"] = key_;
        auto reply = cards::ipc::send_request(members, pipe());
        if (!reply.ok()) return std::nullopt;
        return *reply;
    }

    // The card road over the card pipe until serve dies: ask a card, answer it as the desktop,
    // and once serve confirms the answer, note it; wait for it as the agent
    // and acknowledge every other one.
    void drive(LiveProcess& serve, std::atomic<bool>& killed, std::atomic<bool>& on_road) {
        // The pipe opens a moment after the hello line.
        const auto until = std::chrono::steady_clock::now() + kSoon;
        while (!op({{"op", "hello"}})) {
            if (killed || std::chrono::steady_clock::now() > until) return;
            std::this_thread::sleep_for(5ms);
        }
        while (!killed) {
            const std::string operation = operation_id();
            auto asked = op({{"op", "ask"}, {"operationId", operation}, {"question", "Go on?"}});
            if (!asked) return;
            on_road = true;  // the road has begun: a card waits
            const pv::json::Value* card = asked->find("card");
            ASSERT_TRUE(card && card->is_string()) << pv::json::compact(pv::json::to_sorted(*asked));
            if (!answer_card(serve, card->as_string(), 1)) return;
            auto waited = op({{"op", "wait"}, {"card", card->as_string()}});
            if (!waited) return;
            if (serial_ % 2 == 0 && !op({{"op", "ack"}, {"card", card->as_string()}})) return;
        }
    }

    // A launch of its own for each round's task-tool client (a launch may
    // make only so many cards), admitted before serve starts.
    void admit_client() {
        auto store = cards::open_store(cards::db_path(support_));
        ASSERT_TRUE(store.ok()) << store.error().full_text();
        auto admitted = cards::admit_launch_in(**store, support_, "/bin/engine", model::AgentKind::Codex,
                                               "/w", "client", std::nullopt);
        ASSERT_TRUE(admitted.has_value());
        launch_ = admitted->launch_id;
        key_ = *cards::read_launch_key(support_, launch_);
    }

    // The outside reader until serve is killed: at random moments a process
    // of its own opens cards.db, counts the cards, keeps the connection a
    // random while and closes it.
    void read_from_outside(const std::atomic<bool>& killed, unsigned seed) {
        std::mt19937 rng(seed);
        while (!killed) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, kReaderGapMs)(rng)));
            const int hold = std::uniform_int_distribution<int>(0, kReaderHoldMs)(rng);
            const auto ran =
                testing_support::run_process({PV_SQLITE_READER_BIN, cards::db_path(support_).string(),
                                              "SELECT count(*) FROM cards", std::to_string(hold)});
            EXPECT_EQ(ran.status, 0) << ran.err;
            ++outside_reads_;
        }
    }

    // The checks after a kill, through a connection of our own.
    void check_store(int round) {
        keys_checked_ = 0;
        SCOPED_TRACE("after kill " + std::to_string(round));
        auto db = cards::open_db(cards::db_path(support_));
        ASSERT_TRUE(db.ok()) << db.error().full_text();
        ASSERT_TRUE(db->set_busy_timeout(5000).ok());
        {
            auto check = db->prepare("PRAGMA integrity_check");
            ASSERT_TRUE(check.ok());
            auto row = check->step();
            ASSERT_TRUE(row.ok() && *row);
            EXPECT_EQ(check->text(0).value_or(""), "ok");
        }
        for (const auto& [card, text] : answered_) {
            auto select = db->prepare("SELECT state, answer FROM cards WHERE id = ?1");
            ASSERT_TRUE(select.ok());
            select->bind(1, std::string_view(card));
            auto row = select->step();
            ASSERT_TRUE(row.ok() && *row) << "card " << card << " is gone";
            const std::string state = select->text(0).value_or("");
            EXPECT_TRUE(state == "answered" || state == "delivered") << card << ": " << state;
            auto answer = pv::json::parse(select->text(1).value_or(""));
            ASSERT_TRUE(answer.ok()) << card;
            const pv::json::Value* stored = answer->find("text");
            EXPECT_TRUE(stored && stored->is_string() && stored->as_string() == text) << card;
        }
        // Every key file is a whole key, and every launch's key file (when the
        // kill left one) is the key whose digest the launch keeps.
        std::map<std::string, std::vector<std::uint8_t>> digests;
        auto launches = db->prepare("SELECT id, key FROM launches");
        ASSERT_TRUE(launches.ok());
        for (;;) {
            auto row = launches->step();
            ASSERT_TRUE(row.ok());
            if (!*row) break;
            digests[launches->text(0).value_or("")] = launches->blob(1).value_or(std::vector<std::uint8_t>{});
        }
        for (const auto& entry : fs::directory_iterator(cards::keys_dir(support_))) {
            const std::string name = entry.path().filename().string();
            // An atomic write cut short leaves its temporary file, which no reader
            // opens and the next engine serving the cards removes.
            if (name.ends_with(".pyrvane-tmp")) continue;
            const std::string id = entry.path().stem().string();
            auto key = cards::read_launch_key(support_, id);
            ASSERT_TRUE(key.ok()) << name;
            EXPECT_EQ(key->size(), kKeyHexDigits) << name;
            EXPECT_EQ(key->find_first_not_of("0123456789abcdef"), std::string::npos) << name;
            ++keys_checked_;
            auto it = digests.find(id);
            if (it != digests.end()) {
                const auto digest = cards::key_digest(*key);
                EXPECT_TRUE(std::equal(digest.begin(), digest.end(), it->second.begin(), it->second.end()))
                    << name;
            }
        }
    }

    testing_support::TempDir tmp_;
    fs::path support_;
    std::string launch_, key_;
    int serial_ = 0;
    int keys_checked_ = 0;                         // key files checked after the last kill
    int mcp_cards_ = 0;                            // cards whose answer came back to the MCP client
    std::atomic<int> outside_reads_ = 0;           // SELECTs of the outside reader
    std::map<std::string, std::string> answered_;  // card id -> the answer serve confirmed
};

TEST_F(CrashSafetyTest, KilledServeKeepsAnsweredCardsAndWholeKeys) {
    const int rounds = env_int("PV_CRASH_ROUNDS", kDefaultRounds);
    const unsigned seed =
        static_cast<unsigned>(env_int("PV_CRASH_SEED", static_cast<int>(std::random_device{}())));
    std::printf("crash-safety: %d kills, PV_CRASH_SEED=%u\n", rounds, seed);
    std::mt19937 rng(seed);

    ASSERT_TRUE(cards::ensure_cards_folders(support_).ok());
    int kills_in_road = 0;
    for (int round = 1; round <= rounds; ++round) {
        admit_client();
        if (HasFatalFailure()) return;
        auto serve = start_serve();
        ASSERT_TRUE(serve->started());
        // One round in four runs without the admitter, whose connection would
        // otherwise keep the outside reader from ever being the last one.
        std::unique_ptr<LiveProcess> admitter;
        if (round % 4 != 3) {
            admitter = std::make_unique<LiveProcess>(
                std::vector<std::string>{PV_LAUNCH_ADMITTER_BIN, support_.string()});
            ASSERT_TRUE(admitter->started());
        }
        // One round in four kills serve at a random moment of its start; the
        // others at a random moment of the card road, once the pipe answers.
        // The killer's delay counts from the road's first card, so a kill on
        // the road never falls before it, however slow the machine.
        std::atomic<bool> killed{false}, on_road{false}, killed_on_road{false};
        const bool in_start = round % 4 == 1;
        const int life_ms = std::uniform_int_distribution<int>(0, in_start ? kStartMs : kRoadMs)(rng);
        std::thread killer([&] {
            const auto until = std::chrono::steady_clock::now() + kSoon;
            while (!in_start && !on_road && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(std::chrono::milliseconds(life_ms));
            killed_on_road = on_road.load();
            killed = true;
            ::kill(serve->pid(), SIGKILL);
            if (admitter) ::kill(admitter->pid(), SIGKILL);
        });
        std::thread reader(
            [this, &killed, seed = static_cast<unsigned>(rng())] { read_from_outside(killed, seed); });
        // The road starts once serve has said hello (it may die before).
        if (serve->read_line(LiveProcess::out, kSoon)) {
            if (round % 2 == 0)
                drive_mcp(*serve, killed, on_road);
            else
                drive(*serve, killed, on_road);
        }
        killer.join();
        if (killed_on_road) ++kills_in_road;
        reader.join();
        // After every kill the next serve opens the store again and serves the pipe.
        EXPECT_TRUE(in_start || on_road) << "the card road did not begin in round " << round;
        serve->wait_exit(kSoon);
        if (admitter) admitter->wait_exit(kSoon);
        EXPECT_EQ(serve->term_signal(), SIGKILL) << "serve ended before its kill in round " << round;
        check_store(round);
        if (HasFatalFailure()) return;
    }
    std::printf(
        "crash-safety: %zu answered cards kept (%d through cards-mcp), %d of %d kills during the card "
        "road, %d key files whole, %d outside reads\n",
        answered_.size(), mcp_cards_, kills_in_road, rounds, keys_checked_, outside_reads_.load());
    // Most kills must hit the road, not only starts.
    EXPECT_GE(kills_in_road, rounds / 2);
    EXPECT_TRUE(rounds < 4 || mcp_cards_ > 0);
}

}  // namespace
