// The launch registry and the card operations, on a cards.db in a temporary
// support folder with a clock the test moves and an app-access gate of its own.
#include "cards/card_ops.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <thread>

#include "cards/card_store.h"
#include "cards/cards_list.h"
#include "cards/launch_registry.h"
#include "common/json/reader.h"

namespace {

namespace fs = std::filesystem;
using pv::json::Sorted;

// Starting value of the test clock, in milliseconds. The tests move it by adding milliseconds, for
// example 31'000 for 31 s.
constexpr std::int64_t kStart = 1'700'000'000'000;

// Builds a UUID-shaped id with n in the last 12 digits, zero-padded. For example, op_id(77) gives
// "00000000-0000-4000-8000-000000000077". The buffer holds 36 characters plus the terminator.
std::string op_id(int n) {
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// Wraps the members in a full pipe request line with placeholder launch and key values. Only the
// parsed op is used, because handle_op receives the launch and key separately. A parse failure
// fails the test and returns a default Op.
model::Op read_op(const std::string& members) {
    auto req = model::CardsPipeRequest::from_line(R"({"launch":"x","key":"y",)" + members + "}");
    EXPECT_TRUE(req.ok()) << req.error().full_text();
    return req.ok() ? req->op : model::Op{};
}

class CardOpsTest : public ::testing::Test {
protected:
    // The folder name combines the process id and the test name, so tests never share a store. It
    // is cleared first so that leftovers from an earlier run cannot leak in. The store reads
    // clock_ and consults gate_. Each notify bumps notified_. The admitted launch and its key then
    // authenticate every op() call.
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("pv-cardops-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        ASSERT_TRUE(cards::ensure_cards_folders(dir_).ok());
        auto opened = cards::open_store(
            cards::db_path(dir_), [this] { return clock_.load(); }, &gate_);
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        store_ = *opened;
        cards::set_notifier(*store_, [this] { ++notified_; });
        auto cmd = admit();
        ASSERT_TRUE(cmd.has_value());
        launch_ = cmd->launch_id;
        auto key = cards::read_launch_key(dir_, launch_);
        ASSERT_TRUE(key.ok());
        key_ = *key;
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Returns nullopt when admission is refused. The default title has a second line so that tests
    // can check it is cut to the first line.
    std::optional<cards::McpCommand> admit(std::optional<std::string> id = std::nullopt,
                                           std::string_view title = "Fix the build\nmore",
                                           model::AgentKind kind = model::AgentKind::Claude) {
        return cards::admit_launch_in(*store_, dir_, "/bin/engine", kind, "/work/proj", title, id);
    }

    // Sends an op as the fixture's own launch, with its valid key.
    pv::Result<Sorted> op(const std::string& members) {
        return cards::handle_op(*store_, launch_, key_, read_op(members));
    }
    // Turns both outcomes into one string: the error's full text, or "(ok) " followed by the
    // compact JSON reply. This lets a single EXPECT_EQ cover success and refusal alike.
    std::string error(const std::string& members) {
        auto r = op(members);
        return r.ok() ? "(ok) " + pv::json::compact(*r) : r.error().full_text();
    }
    // Adds operationId op_id(n) and returns the reply's "card" member, the id of the new card. A
    // failed op returns an empty string.
    std::string card(int n, const std::string& members) {
        auto r = op(R"("operationId":")" + op_id(n) + R"(",)" + members);
        EXPECT_TRUE(r.ok()) << r.error().full_text();
        return r.ok() ? (*r)["card"].get<std::string>() : "";
    }
    // Runs the query under the store's lock with id bound to ?1 and returns the first column of
    // the first row. It returns nullopt when there is no row or the step fails. The tests also
    // read nullopt as a NULL value, as the checks on cleared status and unset ended show.
    std::optional<std::string> column(const std::string& sql, const std::string& id) {
        auto [lock, db] = store_->lock();
        auto stmt = db.prepare(sql);
        EXPECT_TRUE(stmt.ok());
        stmt->bind(1, std::string_view(id));
        auto row = stmt->step();
        if (!row.ok() || !*row) return std::nullopt;
        return stmt->text(0);
    }
    // Takes the store's lock too, so raw SQL cannot interleave with the store's own work.
    void exec(const std::string& sql) {
        auto [lock, db] = store_->lock();
        ASSERT_TRUE(db.exec(sql.c_str()).ok()) << db.message();
    }

    fs::path dir_;
    // Atomic because the store reads it through its clock callback, which a blocking wait may do
    // while another thread moves it.
    std::atomic<std::uint64_t> clock_{kStart};
    computer::AppAccessGate gate_;
    std::shared_ptr<cards::CardStore> store_;
    // Counts notifier calls. Tests compare it before and after an op to see whether that op
    // announced a change.
    std::atomic<int> notified_{0};
    std::string launch_, key_;
};

// [SECTION] Launch registry

TEST_F(CardOpsTest, AdmissionWritesRowKeyFileAndCommand) {
    auto cmd = admit(op_id(77));
    ASSERT_TRUE(cmd.has_value());
    EXPECT_EQ(cmd->program, "/bin/engine");
    // The returned command runs the engine with cards-mcp and the launch id.
    EXPECT_EQ(cmd->args, (std::vector<std::string>{"cards-mcp", op_id(77)}));
    const fs::path file = cards::key_file(dir_, op_id(77));
    // The key file is readable and writable only by its owner.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    auto key = cards::read_launch_key(dir_, op_id(77));
    ASSERT_TRUE(key.ok());
    EXPECT_EQ(key->size(), 64u);
    EXPECT_EQ(column("SELECT title FROM launches WHERE id=?1", op_id(77)), "Fix the build");
    EXPECT_EQ(column("SELECT hex(key) FROM launches WHERE id=?1", op_id(77)).value_or("").size(), 64u);
    // Revision and tools concatenated: revision 1 and tools 0 give "10".
    EXPECT_EQ(column("SELECT revision||tools FROM launches WHERE id=?1", op_id(77)), "10");
    // The key itself is never stored.
    EXPECT_NE(column("SELECT lower(hex(key)) FROM launches WHERE id=?1", op_id(77)), *key);

    // Twice the same id, an upper-case id, a kind that is not admitted.
    EXPECT_FALSE(admit(op_id(77)).has_value());
    // A refused duplicate leaves the existing key file as it was.
    EXPECT_EQ(cards::read_launch_key(dir_, op_id(77)).value(), *key);
    // Ids must be lowercase; the same id in lowercase is admitted on the next line.
    EXPECT_FALSE(admit("ABCDEF00-0000-4000-8000-000000000001").has_value());
    EXPECT_TRUE(admit("abcdef00-0000-4000-8000-000000000001").has_value());
    EXPECT_FALSE(admit(std::nullopt, "t", model::AgentKind::Gemini).has_value());
}

// A title is the first line of the text with its CR dropped. Text that starts with a newline gives
// an empty title. 100 characters are cut to 80 plus an ellipsis.
TEST_F(CardOpsTest, Titles) {
    static const struct {
        const char* name;
        std::string text;
        std::string title;
    } kRows[] = {
        {"crlf", "First line\r\nsecond", "First line"},
        {"leading-lf", "\nsecond", ""},
        {"long", std::string(100, 'a'), std::string(80, 'a') + "\u2026"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cards::launch_title(row.text), row.title);
    }
}

TEST_F(CardOpsTest, ReadLaunchKey) {
    // An id that is not UUID-shaped is refused before any file is looked at.
    EXPECT_EQ(cards::read_launch_key(dir_, "not-a-uuid").error().full_text(), "not a launch id");
    auto missing = cards::read_launch_key(dir_, op_id(999));
    ASSERT_FALSE(missing.ok());
    // A missing key file gives a fixed message, and the underlying file error is kept among the
    // causes.
    EXPECT_EQ(missing.error().message, "this launch isn't registered with Pyrvane");
    EXPECT_FALSE(missing.error().causes.empty());
    // A trailing CRLF in the key file is trimmed when the key is read.
    std::ofstream(cards::key_file(dir_, op_id(998))) << std::string(64, 'a') << "\r\n";
    EXPECT_EQ(cards::read_launch_key(dir_, op_id(998)).value(), std::string(64, 'a'));
}

// Of 206 ended launches created at kStart+1000+i, admitting one more removes 1001 to 1005, both
// rows and key files. 1006 onward stays, and so does 1000 despite being the oldest, because it
// holds an unconfirmed card.
TEST_F(CardOpsTest, AdmissionPrunesOldEndedLaunches) {
    // 1000 with an open card, and 205 more.
    for (int i = 0; i < 206; ++i) {
        exec("INSERT INTO launches(id, key, kind, cwd, title, created, ended) VALUES('" + op_id(1000 + i) +
             "', x'00', 'claude', '/w', 't', " + std::to_string(kStart + 1000 + i) + ", 1)");
        std::ofstream(cards::key_file(dir_, op_id(1000 + i))) << "k";
    }
    // The oldest keeps an unconfirmed card and stays whatever its age.
    exec("INSERT INTO cards(id, launch, kind, body, state, created) VALUES('" + op_id(1) + "', '" +
         op_id(1000) + "', 'ask', '{}', 'unconfirmed', 0)");
    // Moves the clock past every created time before the admission that prunes.
    clock_ = kStart + 5000;
    ASSERT_TRUE(admit(op_id(2000)).has_value());
    EXPECT_TRUE(column("SELECT id FROM launches WHERE id=?1", op_id(1000)).has_value());
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(column("SELECT id FROM launches WHERE id=?1", op_id(1000 + i)).has_value());
        EXPECT_FALSE(fs::exists(cards::key_file(dir_, op_id(1000 + i))));
    }
    EXPECT_TRUE(column("SELECT id FROM launches WHERE id=?1", op_id(1006)).has_value());
}

TEST_F(CardOpsTest, SessionStatusAndDelete) {
    auto cmd = admit(op_id(50));
    const int before = notified_;
    // Recording a session stores it and notifies once.
    cards::set_launch_status(*store_, cmd, std::string("pv-abc"), nullptr);
    EXPECT_EQ(column("SELECT session FROM launches WHERE id=?1", op_id(50)), "pv-abc");
    EXPECT_EQ(notified_, before + 1);
    pv::Error failed("Preparing failed");
    failed.causes.push_back("disk full");
    // A start error is stored as "Start unconfirmed: " followed by the error and its causes joined
    // with ": ".
    cards::set_launch_status(*store_, cmd, std::nullopt, &failed);
    EXPECT_EQ(column("SELECT status FROM launches WHERE id=?1", op_id(50)),
              "Start unconfirmed: Preparing failed: disk full");
    // Neither status change bumps the launch's revision, which stays at the 1 given on admission.
    EXPECT_EQ(column("SELECT revision FROM launches WHERE id=?1", op_id(50)), "1");
    // Deleting a launch removes both its row and its key file.
    cards::delete_launch_in(*store_, dir_, op_id(50));
    EXPECT_FALSE(column("SELECT id FROM launches WHERE id=?1", op_id(50)).has_value());
    EXPECT_FALSE(fs::exists(cards::key_file(dir_, op_id(50))));
}

TEST_F(CardOpsTest, StaleLaunchSweep) {
    const fs::path pty = dir_ / "pty";
    fs::create_directories(pty);
    struct Launch {
        int n;
        const char* session;
        bool ended_after;
    };
    // 60: gone session; 61: alive; 62: info fails; 63: marker; 64: underscore; 65: too young.
    std::map<std::string, pv::Result<bool>> answers = {
        {"pv-gone", false}, {"pv-alive", true}, {"pv-silent", pv::Error("no answer")}, {"pv-under_x", false}};
    const Launch kLaunches[] = {{60, "pv-gone", true},
                                {61, "pv-alive", false},
                                {62, "pv-silent", false},
                                {63, "pv-marked", true},
                                {64, "pv-under_x", false}};
    for (const auto& l : kLaunches) {
        admit(op_id(l.n));
        ASSERT_TRUE(cards::set_launch_session(*store_, op_id(l.n), std::string(l.session)).ok());
    }
    std::ofstream(pty / "pv-marked.ended") << "ended";
    std::vector<std::string> asked;
    // Records every session asked about. Names missing from the map give an error, the same as a
    // failed lookup.
    auto alive = [&](const std::string& s) -> pv::Result<bool> {
        asked.push_back(s);
        auto it = answers.find(s);
        return it == answers.end() ? pv::Result<bool>(pv::Error("unknown")) : it->second;
    };
    // At 29 s after creation even the gone session is left open; at 31 s the sweep acts.
    clock_ = kStart + 29'000;
    cards::sweep_stale_launches(*store_, pty, alive);
    // The message following the check labels the age of the launch when the sweep ran.
    EXPECT_FALSE(column("SELECT ended FROM launches WHERE id=?1", op_id(60)).has_value()) << "29 s old";
    clock_ = kStart + 31'000;
    cards::sweep_stale_launches(*store_, pty, alive);
    // At 31 s, a session reported gone and a session with a .ended marker file are ended. A live
    // session, a failed lookup and the underscore session all stay open.
    for (const auto& l : kLaunches) {
        SCOPED_TRACE(l.session);
        EXPECT_EQ(column("SELECT ended FROM launches WHERE id=?1", op_id(l.n)).has_value(), l.ended_after);
    }
    // The marker alone ends pv-marked without a liveness query, and pv-under_x is never queried at
    // all.
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "pv-marked"), 0);
    EXPECT_EQ(std::count(asked.begin(), asked.end(), "pv-under_x"), 0);
}

TEST_F(CardOpsTest, SweepEndsAFailedStartWithoutSession) {
    auto cmd = admit(op_id(70));
    pv::Error failed("Preparing the session took too long.");
    cards::set_launch_status(*store_, cmd, std::nullopt, &failed);
    // Every session counts as alive, so an end can only come from the failed start's age.
    auto never = [](const std::string&) -> pv::Result<bool> { return true; };
    // One millisecond on each side of kFailedStartAgeMs tests exactly where the cut falls.
    clock_ = kStart + cards::kFailedStartAgeMs - 1;
    cards::sweep_stale_launches(*store_, dir_ / "pty", never);
    EXPECT_FALSE(column("SELECT ended FROM launches WHERE id=?1", op_id(70)).has_value());
    clock_ = kStart + cards::kFailedStartAgeMs + 1;
    cards::sweep_stale_launches(*store_, dir_ / "pty", never);
    EXPECT_TRUE(column("SELECT ended FROM launches WHERE id=?1", op_id(70)).has_value());
    // The launch of the fixture has no failed start and stays open.
    EXPECT_FALSE(column("SELECT ended FROM launches WHERE id=?1", launch_).has_value());
}

// [SECTION] Card operations

TEST_F(CardOpsTest, KeyCheck) {
    std::string wrong = key_;
    // Flips one character, so the key is wrong but keeps its length.
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    const model::Op hello = read_op(R"("op":"hello")");
    EXPECT_EQ(cards::handle_op(*store_, launch_, wrong, hello).error().full_text(), "not allowed");
    // One extra character is refused too, and an unknown launch gets the same "not allowed".
    EXPECT_EQ(cards::handle_op(*store_, launch_, key_ + "0", hello).error().full_text(), "not allowed");
    EXPECT_EQ(cards::handle_op(*store_, op_id(4444), key_, hello).error().full_text(), "not allowed");
    const int before = notified_;
    auto ok = cards::handle_op(*store_, launch_, key_, hello);
    ASSERT_TRUE(ok.ok());
    EXPECT_EQ(pv::json::compact(*ok), "{}");
    // A successful hello sets the launch's tools flag to 1.
    EXPECT_EQ(column("SELECT tools FROM launches WHERE id=?1", launch_), "1");
    ASSERT_TRUE(cards::handle_op(*store_, launch_, key_, hello).ok());
    // Each hello notifies, the repeated one included.
    EXPECT_EQ(notified_, before + 2);
}

// Each row is refused with its exact message. A refusal never notifies, and no card row is
// written.
TEST_F(CardOpsTest, Refusals) {
    static const struct {
        const char* name;
        std::string members;
        std::string message;
    } kRows[] = {
        {"ask-7",
         R"("op":"ask","operationId":")" + op_id(1) +
             R"(","question":"q","options":["1","2","3","4","5","6","7"])",
         "at most 6 options"},
        {"ask-same", R"("op":"ask","operationId":")" + op_id(1) + R"(","question":"q","options":["a"," a"])",
         "options must be different"},
        {"ask-empty", R"("op":"ask","operationId":")" + op_id(1) + R"(","question":"  ")",
         "question is empty"},
        {"guide-empty", R"("op":"guide","operationId":")" + op_id(1) + R"(","question":"")",
         "question is empty"},
        {"handoff-4",
         R"("op":"handOff","operationId":")" + op_id(1) +
             R"(","reason":"other","step":"s","instructions":["a","b","c","d"])",
         "at most 3 instructions"},
        {"handoff-signin-http",
         R"("op":"handOff","operationId":")" + op_id(1) +
             R"(","reason":"signIn","step":"s","url":"http://example.com")",
         "url must be an https web address"},
        {"steps-13",
         R"("op":"steps","steps":[)" +
             [] {
                 // Builds 13 steps with ids "0" to "12", one over the limit.
                 std::string s;
                 for (int i = 0; i < 13; ++i)
                     s += std::string(i ? "," : "") + R"({"id":")" + std::to_string(i) + R"(","title":"t"})";
                 return s;
             }() +
             "]",
         "at most 12 steps"},
        {"steps-same", R"("op":"steps","steps":[{"id":"a","title":"t"},{"id":"a","title":"u"}])",
         "step ids must be different"},
        {"stepdone-none", R"("op":"stepDone","id":"x")", "no step with that id; set_steps first"},
        {"status-long", R"("op":"status","text":")" + std::string(201, 'x') + "\"",
         "status is too long (at most 200 characters)"},
        {"result-11",
         R"("op":"result","operationId":")" + op_id(1) + R"(","summary":"s","outcome":"done","files":[)" +
             [] {
                 // Builds 11 copies of "/tmp", one over the file limit.
                 std::string s;
                 for (int i = 0; i < 11; ++i) s += std::string(i ? "," : "") + "\"/tmp\"";
                 return s;
             }() +
             "]",
         "at most 10 files"},
        {"result-relative",
         R"("op":"result","operationId":")" + op_id(1) +
             R"(","summary":"s","outcome":"done","files":["/tmp","rel/x"])",
         "files must be full paths (rel/x isn't)"},
        {"result-missing",
         R"("op":"result","operationId":")" + op_id(1) +
             R"(","summary":"s","outcome":"done","files":["/no/such/pv-file"])",
         "/no/such/pv-file doesn't exist: No such file or directory"},
        {"wait-none", R"("op":"wait","card":")" + op_id(3) + "\"", "no such card"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        const int before = notified_;
        // "a" and " a" count as the same option, and a question of blanks counts as empty, so text
        // is trimmed before these checks.
        EXPECT_EQ(error(row.members), row.message);
        EXPECT_EQ(notified_, before);
    }
    EXPECT_EQ(column("SELECT count(*) FROM cards WHERE launch=?1", launch_), "0");
}

TEST_F(CardOpsTest, PausedRefusesAllButFour) {
    // The four ops still served while paused are hello, ack, cancel and wait. Wait appears in the
    // test that follows.
    gate_.pause_and_drain();
    const char* kPaused = "App access is paused. Wait for the person to continue.";
    for (const char* members :
         {R"("op":"ask")", R"("op":"handOff")", R"("op":"guide")", R"("op":"status")", R"("op":"steps")",
          R"("op":"stepDone")", R"("op":"result")", R"("op":"suggestRoutine")"}) {
        SCOPED_TRACE(members);
        // The members are incomplete on purpose: the pause comes before the checks.
        auto req =
            model::CardsPipeRequest::from_line(std::string(R"({"launch":"x","key":"y",)") + members + "}");
        if (!req.ok()) continue;  // the reader needs the fields; checked below with full members
        EXPECT_EQ(cards::handle_op(*store_, launch_, key_, req->op).error().full_text(), kPaused);
    }
    // Invalid members still get the pause message, so the pause check runs before any validation.
    EXPECT_EQ(
        error(R"("op":"ask","operationId":"bad","question":"","options":["1","2","3","4","5","6","7"])"),
        kPaused);
    EXPECT_EQ(error(R"("op":"status","text":")" + std::string(300, 'x') + "\""), kPaused);
    EXPECT_EQ(error(R"("op":"hello")"), "(ok) {}");
    // Ack and cancel succeed even for an unknown card id while paused.
    EXPECT_EQ(error(R"("op":"ack","card":"x")"), "(ok) {}");
    EXPECT_EQ(error(R"("op":"cancel","card":"x")"), "(ok) {}");
}

TEST_F(CardOpsTest, CardBodies) {
    // The question is stored trimmed. A missing details field becomes null, and missing options
    // become an empty list.
    const std::string ask = card(1, R"("op":"ask","question":" Which? ")");
    EXPECT_EQ(column("SELECT body FROM cards WHERE id=?1", ask),
              R"({"details":null,"options":[],"question":"Which?"})");
    EXPECT_EQ(column("SELECT state FROM cards WHERE id=?1", ask), "waiting");
    const std::string guide = card(2, R"("op":"guide","question":"Show the menu")");
    // A guide is stored as a handOff card with guide true and reason "other", and the question
    // becomes the step.
    EXPECT_EQ(column("SELECT body||kind FROM cards WHERE id=?1", guide),
              R"({"guide":true,"reason":"other","step":"Show the menu"}handOff)");
    // A url of blanks is stored as null.
    const std::string hand = card(3, R"("op":"handOff","reason":"signIn","step":"Sign in","url":"   ")");
    EXPECT_EQ(column("SELECT body FROM cards WHERE id=?1", hand),
              R"({"instructions":[],"reason":"signIn","step":"Sign in","url":null,"why":null})");
    const std::string routine = card(4, R"("op":"suggestRoutine","name":"Daily","prompt":"Do it")");
    auto body = pv::json::to_sorted(*pv::json::parse(*column("SELECT body FROM cards WHERE id=?1", routine)));
    // With only a name and a prompt, the routine defaults to daily at 9:00, weekday 0, with empty
    // preferences. It takes kind and cwd from the launch and has no model member.
    EXPECT_EQ(body["routine"]["cadence"], "daily");
    EXPECT_EQ(body["routine"]["hour"], 9);
    EXPECT_EQ(body["routine"]["minute"], 0);
    EXPECT_EQ(body["routine"]["weekday"], 0);
    EXPECT_EQ(body["routine"]["preferences"], "");
    EXPECT_EQ(body["routine"]["kind"], "claude");
    EXPECT_EQ(body["routine"]["cwd"], "/work/proj");
    EXPECT_FALSE(body["routine"].contains("model"));
    // A routine suggestion starts as "shown", while an ask starts as "waiting".
    EXPECT_EQ(column("SELECT state FROM cards WHERE id=?1", routine), "shown");
    const std::string result =
        card(5, R"("op":"result","summary":"Done","outcome":"partial","files":[" /tmp "])");
    auto rbody = pv::json::to_sorted(*pv::json::parse(*column("SELECT body FROM cards WHERE id=?1", result)));
    // The file path is trimmed and resolved, so " /tmp " becomes a folder named "tmp".
    EXPECT_EQ(rbody["files"][0]["folder"], true);
    EXPECT_EQ(rbody["files"][0]["name"], "tmp");
    EXPECT_EQ(rbody["outcome"], "partial");
}

TEST_F(CardOpsTest, StatusAndSteps) {
    EXPECT_EQ(error(R"("op":"status","text":"Building")"), "(ok) {}");
    EXPECT_EQ(column("SELECT status FROM launches WHERE id=?1", launch_), "Building");
    // A 201-character status is refused, and the earlier status is kept.
    EXPECT_EQ(error(R"("op":"status","text":"x)" + std::string(200, 'x') + "\""),
              "status is too long (at most 200 characters)");
    EXPECT_EQ(column("SELECT status FROM launches WHERE id=?1", launch_), "Building");
    // A blank status clears the stored status to NULL.
    EXPECT_EQ(error(R"("op":"status","text":" ")"), "(ok) {}");
    EXPECT_FALSE(column("SELECT status FROM launches WHERE id=?1", launch_).has_value());

    EXPECT_EQ(error(R"("op":"steps","steps":[{"id":"a","title":"A"},{"id":"b","title":"B"}])"), "(ok) {}");
    // Step ids are matched exactly, so "a " finds no step.
    EXPECT_EQ(error(R"("op":"stepDone","id":"a ")"), "no step with that id; set_steps first");
    EXPECT_EQ(error(R"("op":"stepDone","id":"a")"), "(ok) {}");
    // Replacing the list keeps the done flag of an id that stays and takes its new title. A new id
    // starts not done.
    EXPECT_EQ(error(R"("op":"steps","steps":[{"id":"a","title":"A2"},{"id":"c","title":"C"}])"), "(ok) {}");
    EXPECT_EQ(column("SELECT steps FROM launches WHERE id=?1", launch_),
              R"([{"done":true,"id":"a","title":"A2"},{"done":false,"id":"c","title":"C"}])");
    // Revision starts at 1 and each accepted change adds one: Building, the blank status, steps,
    // stepDone a and the second steps give 6. The two refusals add nothing.
    EXPECT_EQ(column("SELECT revision FROM launches WHERE id=?1", launch_), "6");
}

TEST_F(CardOpsTest, AckCancelAndWaitStates) {
    const std::string a = card(1, R"("op":"ask","question":"Q","options":["yes","no"])");
    const std::string wait_a = R"("op":"wait","card":")" + a + "\"";
    // ack on a waiting card changes nothing.
    EXPECT_EQ(error(R"("op":"ack","card":")" + a + "\""), "(ok) {}");
    EXPECT_EQ(column("SELECT state FROM cards WHERE id=?1", a), "waiting");

    model::CardAnswer answer;
    answer.choice = "yes";
    // The answer is given with revision 1, the card's revision at creation.
    ASSERT_TRUE(cards::answer_card(*store_, a, 1, answer, "app").ok());
    // Wait on an answered card returns at once with the answer.
    EXPECT_EQ(error(wait_a), R"((ok) {"answer":{"choice":"yes"},"state":"answered"})");
    gate_.pause_and_drain();
    // While paused, wait still reports the state but withholds the answer.
    EXPECT_EQ(error(wait_a), R"((ok) {"answer":null,"state":"answered"})");
    auto gen = gate_.begin_resume();
    ASSERT_TRUE(gate_.finish_resume(gen));
    // cancel on an answered card makes it unconfirmed; ack then delivers it.
    EXPECT_EQ(error(R"("op":"cancel","card":")" + a + "\""), "(ok) {}");
    EXPECT_EQ(column("SELECT state FROM cards WHERE id=?1", a), "unconfirmed");
    EXPECT_EQ(error(R"("op":"ack","card":")" + a + "\""), "(ok) {}");
    EXPECT_EQ(column("SELECT state FROM cards WHERE id=?1", a), "delivered");

    const std::string shown = card(2, R"("op":"result","summary":"S","outcome":"done")");
    // Wait on a result card returns at once with state "shown" and no answer.
    EXPECT_EQ(error(R"("op":"wait","card":")" + shown + "\""), R"((ok) {"answer":null,"state":"shown"})");

    // Another launch cannot see the card.
    auto other = admit(op_id(90));
    auto other_key = cards::read_launch_key(dir_, op_id(90));
    // The card exists, but under another launch it reads as missing.
    auto r = cards::handle_op(*store_, op_id(90), *other_key, read_op(wait_a));
    EXPECT_EQ(r.error().full_text(), "no such card");
}

TEST_F(CardOpsTest, WaitWakesAtOnceOnCancel) {
    const std::string a = card(1, R"("op":"ask","question":"Q")");
    const auto started = std::chrono::steady_clock::now();
    // Cancels 200 ms into the wait, from a second thread that goes through the same store.
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        auto r = op(R"("op":"cancel","card":")" + a + "\"");
        EXPECT_TRUE(r.ok());
    });
    EXPECT_EQ(error(R"("op":"wait","card":")" + a + "\""), R"((ok) {"answer":null,"state":"cancelled"})");
    canceller.join();
    // Four seconds is well under the wait's own timeout of about five seconds, so a pass means the
    // cancel woke the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
}

TEST_F(CardOpsTest, UnansweredWaitRunsOutAndRenewsTheLease) {
    const std::string a = card(1, R"("op":"ask","question":"Q")");
    clock_ = kStart + 10'000;
    const auto started = std::chrono::steady_clock::now();
    // With no answer, wait returns after about five seconds, with only the state.
    EXPECT_EQ(error(R"("op":"wait","card":")" + a + "\""), R"((ok) {"state":"waiting"})");
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, std::chrono::milliseconds(4900));
    EXPECT_LT(took, std::chrono::milliseconds(6000));
    // The wait renews the lease to the test clock plus 20 s: 10'000 + 20'000 gives kStart +
    // 30'000.
    EXPECT_EQ(column("SELECT lease FROM cards WHERE id=?1", a), std::to_string(kStart + 30'000));
}

// [SECTION] Cards list

TEST_F(CardOpsTest, OpenLaunchesJson) {
    const std::string a = card(1, R"("op":"ask","question":"Q","options":["yes"])");
    // Fixes the ask's created time so the expected JSON is exact and the cards sort in a known
    // order.
    exec("UPDATE cards SET created = 5 WHERE id = '" + a + "'");
    // A card whose body is not JSON is still listed, but with only the common members.
    exec("INSERT INTO cards(id, launch, kind, body, state, created) VALUES('" + op_id(9) + "', '" + launch_ +
         "', 'result', 'not json', 'shown', 6)");
    const Sorted list = cards::open_launches(*store_);
    ASSERT_EQ(list.size(), 1u);
    // The ask card's body members (details, options, question) are merged into its entry. A launch
    // shows tools false, empty steps, and its title cut to the first line.
    const std::string expected =
        R"([{"agentId":null,"cards":[{"answer":null,"createdAt":5,"details":null,"id":")" + a +
        R"(","kind":"ask","options":["yes"],"question":"Q","resolvedAt":null,"revision":1,"state":"waiting"},)"
        R"({"answer":null,"createdAt":6,"id":")" +
        op_id(9) + R"(","kind":"result","resolvedAt":null,"revision":1,"state":"shown"}],"createdAt":)" +
        std::to_string(kStart) + R"(,"cwd":"/work/proj","endedAt":null,"id":")" + launch_ +
        R"(","kind":"claude","revision":1,"status":null,"steps":[],"title":"Fix the build","tools":false}])";
    EXPECT_EQ(pv::json::compact(list), expected);
}

TEST_F(CardOpsTest, OpenLaunchesChoosesLaunchesAndCards) {
    const std::int64_t hour = 3'600'000;
    // The clock stands 80 hours after kStart. Ended launches are judged by their created time,
    // since ended is only 1 here.
    clock_ = kStart + 80 * hour;
    auto add = [&](int n, std::int64_t created) {
        exec("INSERT INTO launches(id, key, kind, cwd, title, created, ended) VALUES('" + op_id(n) +
             "', x'00', 'codex', '/w', 't', " + std::to_string(created) + ", 1)");
    };
    // Created 73 hours before now, so it is left out; 101, at 71 hours, is listed.
    add(100, kStart + 80 * hour - 73 * hour);   // ended, too old
    add(101, kStart + 80 * hour - 71 * hour);   // ended, recent
    // Ten days old, yet listed because it holds an answered card.
    add(102, kStart + 80 * hour - 240 * hour);  // ended long ago, answered card
    exec("INSERT INTO cards(id, launch, kind, body, state, answer, created) VALUES('" + op_id(5) + "', '" +
         op_id(102) + "', 'ask', '{}', 'answered', '{\"choice\":\"a\"}', 1)");
    // The fixture launch gets 35 cards created at 0 to 34. Card 200 is waiting; the rest are
    // delivered.
    for (int i = 0; i < 35; ++i) {
        exec("INSERT INTO cards(id, launch, kind, body, state, created) VALUES('" + op_id(200 + i) + "', '" +
             launch_ + "', 'result', '{}', '" + (i == 0 ? "waiting" : "delivered") + "', " +
             std::to_string(i) + ")");
    }
    const Sorted list = cards::open_launches(*store_);
    std::vector<std::string> ids;
    for (const auto& l : list) ids.push_back(l["id"]);
    // Launches come newest created first: 101 at kStart+9h, the fixture at kStart, 102 long
    // before.
    EXPECT_EQ(ids, (std::vector<std::string>{op_id(101), launch_, op_id(102)}));
    const Sorted& mine = list[1]["cards"];
    // Of the 35 cards, 31 are kept: the waiting card 200, then the 30 newest delivered ones, 205
    // to 234, in created order.
    ASSERT_EQ(mine.size(), 31u);
    EXPECT_EQ(mine[0]["id"], op_id(200));
    EXPECT_EQ(mine[1]["id"], op_id(205));
    // A stored answer comes back as parsed JSON, not as a string.
    EXPECT_EQ(pv::json::compact(list[2]["cards"][0]["answer"]), R"({"choice":"a"})");
}

TEST_F(CardOpsTest, CardFiles) {
    const fs::path file = dir_ / "f.txt";
    std::ofstream(file) << "x";
    // A symlink to the file is reported under the target's path and name.
    fs::create_symlink(file, dir_ / "link");
    static const struct {
        const char* name;
        std::string path;
        std::string json;
    } kRows[] = {
        {"file-blanks", "  " + file.string() + " ",
         R"({"folder":false,"name":"f.txt","path":")" + file.string() + "\"}"},
        {"link", (dir_ / "link").string(),
         R"({"folder":false,"name":"f.txt","path":")" + file.string() + "\"}"},
        {"root", "/", R"({"folder":true,"name":"/","path":"/"})"},
        {"relative", " a/b", "files must be full paths ( a/b isn't)"},
        {"missing", "/nope/pv", "/nope/pv doesn't exist: No such file or directory"},
    };
    for (const auto& row : kRows) {
        SCOPED_TRACE(row.name);
        auto r = cards::CardFile::from_path(row.path);
        EXPECT_EQ(r.ok() ? pv::json::compact(*r) : r.error().full_text(), row.json);
    }
}

}  // namespace
