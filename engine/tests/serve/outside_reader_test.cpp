// cards.db read by another program while `serve` runs, as a person with the
// sqlite3 shell or a backup tool would: the outside connection must leave
// serve's write-ahead log in place, so that what serve writes after it is in
// the file every other process sees and survives serve's sudden death.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "cards/cards_db.h"
#include "cards/ipc/card_pipe.h"
#include "support/event_lines.h"
#include "support/hand_launch.h"
#include "support/live_process.h"
#include "support/run_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;  // generous: the suite runs in parallel

using testing_support::type_of;

// The files of SQLite's that process `pid` holds open although they were
// removed: the links of /proc/<pid>/fd that name a database, log or
// shared-memory file and end in " (deleted)".
std::vector<std::string> deleted_sqlite_files(pid_t pid) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(fd.path(), ec).string();
        if (ec || !target.ends_with(" (deleted)")) continue;
        const std::string file = target.substr(0, target.size() - std::string(" (deleted)").size());
        for (const char* suffix : {".db", "-wal", "-shm", "-journal"})
            if (file.ends_with(suffix)) out.push_back(target);
    }
    return out;
}

class OutsideReaderTest : public ::testing::Test {
protected:
    OutsideReaderTest() {
        fs::create_directories(tmp_.path() / "local");
        fs::create_directories(tmp_.path() / "home");
        support_ = tmp_.path() / "local" / "Vesmark Pyrvane";
    }

    // Starts serve and waits until its cards service is up (its first cards event).
    std::unique_ptr<LiveProcess> start_serve() {
        auto p = std::make_unique<LiveProcess>(
            testing_support::engine_argv({"serve"}),
            std::vector<std::string>{"LOCALAPPDATA=" + (tmp_.path() / "local").string(),
                                     "APPDATA=" + (tmp_.path() / "roaming").string(),
                                     "USERPROFILE=" + (tmp_.path() / "home").string()});
        EXPECT_TRUE(p->started());
        EXPECT_TRUE(p->read_line_where(LiveProcess::out, kSoon, [](auto& l) {
            return type_of(l) == "cards";
        })) << "serve gave no cards event";
        return p;
    }

    // Runs SQL on cards.db in a process of its own; its rows, or none when it failed.
    std::optional<std::string> read_from_outside(const std::string& sql) {
        const auto ran =
            testing_support::run_process({PV_SQLITE_READER_BIN, cards::db_path(support_).string(), sql});
        EXPECT_EQ(ran.status, 0) << ran.err;
        if (ran.status != 0) return std::nullopt;
        return ran.out;
    }

    // One card operation of the hand-admitted launch.
    pv::Result<pv::json::Value> op(nlohmann::json members) {
        members["launch"] = kLaunch;
        members["key"] = key_;
        return cards::ipc::send_request(
            members, platform::socket_path(platform::socket_dir(), cards::ipc::pipe_name(support_)));
    }

    static constexpr const char* kLaunch = "00000000-0000-4000-8000-0000000000e4";
    const std::string key_ = std::string(64, 'e');  // the launch's key
    testing_support::TempDir tmp_;
    fs::path support_;
};

TEST_F(OutsideReaderTest, AnOutsideReadLeavesServesLogAndItsLaterAnswersStay) {
    auto serve = start_serve();
    testing_support::admit_launch_by_hand(support_, kLaunch, key_);
    if (HasFatalFailure()) return;
    const fs::path db = cards::db_path(support_);

    // The outside read, in a child process of its own that opens, reads and closes.
    EXPECT_EQ(read_from_outside("SELECT count(*) FROM launches"), "1\n");
    EXPECT_TRUE(fs::exists(db.string() + "-wal"));
    EXPECT_TRUE(fs::exists(db.string() + "-shm"));
    EXPECT_EQ(deleted_sqlite_files(serve->pid()), std::vector<std::string>{});

    // A card asked and answered after it.
    auto asked =
        op({{"op", "ask"}, {"operationId", "5a1e0000-0000-4000-8000-000000000001"}, {"question", "Go on?"}});
    ASSERT_TRUE(asked.ok()) << asked.error().full_text();
    const pv::json::Value* card = asked->find("card");
    ASSERT_TRUE(card && card->is_string()) << pv::json::compact(pv::json::to_sorted(*asked));
    const std::string card_id = card->as_string();
    nlohmann::json answer = {{"type", "card.answer"},
                             {"requestId", "r1"},
                             {"cardId", card_id},
                             {"revision", 1},
                             {"answer", {{"text", "yes, go on"}}}};
    ASSERT_TRUE(serve->write(answer.dump() + "\n"));
    auto result =
        serve->read_line_where(LiveProcess::out, kSoon, [](auto& l) { return type_of(l) == "cardResult"; });
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(nlohmann::json::parse(*result)["ok"].get<bool>()) << *result;

    // Another process sees the answer while serve runs, and serve still holds no removed file.
    const std::string select =
        "SELECT state, json_extract(answer, '$.text') FROM cards WHERE id = '" + card_id + "'";
    EXPECT_EQ(read_from_outside(select), "answered|yes, go on\n");
    EXPECT_TRUE(fs::exists(db.string() + "-wal"));
    EXPECT_EQ(deleted_sqlite_files(serve->pid()), std::vector<std::string>{});

    // Sudden death, and a new serve over the same file.
    ::kill(serve->pid(), SIGKILL);
    serve->wait_exit(kSoon);
    EXPECT_EQ(serve->term_signal(), SIGKILL);
    serve = start_serve();
    EXPECT_EQ(read_from_outside(select), "answered|yes, go on\n");
    ASSERT_TRUE(serve->write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(serve->wait_exit(kSoon), 0);
}

}  // namespace
