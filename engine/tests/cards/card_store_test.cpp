// The card store's operations and transitions, on an in-memory cards.db with
// a clock the test moves and an app-access gate of its own.
#include "cards/card_store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <vector>

namespace {

using pv::json::Sorted;

constexpr std::int64_t kStart = 1'700'000'000'000;  // the clock at the start of each test

// Operation ids of the tests: lower-case hyphenated UUIDs.
std::string op_id(int n) {
    // 36 characters plus the terminating NUL. %012d pads n to the last 12 digits, so op_id(5) ends
    // in "-000000000005", which is the lower-case hyphenated form the store accepts.
    char text[37];
    std::snprintf(text, sizeof text, "00000000-0000-4000-8000-%012d", n);
    return text;
}

// One row of the cards table as the tests look at it.
struct CardRow {
    // Fields that the table may hold as NULL are optional. For example, a shown card has no lease
    // or expiry, and resolved stays empty until the card reaches a final state.
    std::string state;
    std::optional<std::string> answer;
    std::optional<std::string> answered_by;
    std::int64_t created = 0;
    std::optional<std::int64_t> resolved;
    std::optional<std::int64_t> lease;
    std::optional<std::int64_t> expires;
    std::int64_t revision = 0;
    std::string body;
};

// Each test gets an in-memory store whose clock is clock_, an app-access gate of the test's own, a
// notifier counting signals in notified_, and a launch "launch-a" whose session is "pv-a".
class CardStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = cards::open_store(
            ":memory:", [this] { return clock_.load(); }, &gate_);
        ASSERT_TRUE(opened.ok()) << opened.error().full_text();
        store_ = *opened;
        // notified_ counts notifier calls, which is separate from store().change_count().
        // end_launch and refresh_launch_agents signal without adding to the change count.
        cards::set_notifier(*store_, [this] { ++notified_; });
        add_launch("launch-a", "pv-a");
    }

    cards::CardStore& store() { return *store_; }

    // Inserts the launch row directly, created at kStart. With no session given, the session
    // column is bound as NULL.
    void add_launch(const std::string& id, std::optional<std::string> session = std::nullopt) {
        auto [lock, db] = store_->lock();
        auto stmt = db.prepare(
            "INSERT INTO launches(id, key, kind, cwd, title, session, created) "
            "VALUES(?1, x'00', 'claude', '/w', 'title', ?2, ?3)");
        ASSERT_TRUE(stmt.ok());
        stmt->bind(1, std::string_view(id)).bind(2, session).bind(3, kStart);
        ASSERT_TRUE(stmt->run().ok());
    }

    // Runs raw SQL under the store lock, to put rows into states the store's operations would not
    // produce.
    void sql(const std::string& text) {
        auto [lock, db] = store_->lock();
        ASSERT_TRUE(db.exec(text.c_str()).ok()) << text;
    }

    // When no row matches, the test records a failure and gets a default CardRow back, so later
    // expectations compare against empty values.
    CardRow card(const std::string& id) {
        auto [lock, db] = store_->lock();
        auto stmt = db.prepare(
            "SELECT state, answer, answered_by, created, resolved, lease, expires, revision, body "
            "FROM cards WHERE id = ?1");
        EXPECT_TRUE(stmt.ok());
        stmt->bind(1, std::string_view(id));
        CardRow row;
        if (!*stmt->step()) {
            ADD_FAILURE() << "no card " << id;
            return row;
        }
        row.state = *stmt->text(0);
        row.answer = stmt->text(1);
        row.answered_by = stmt->text(2);
        row.created = stmt->int64(3);
        row.resolved = stmt->optional_int64(4);
        row.lease = stmt->optional_int64(5);
        row.expires = stmt->optional_int64(6);
        row.revision = stmt->int64(7);
        row.body = *stmt->text(8);
        return row;
    }

    // The condition is pasted into the query as written. count("1") counts every card.
    std::int64_t count(const std::string& where) {
        auto [lock, db] = store_->lock();
        auto stmt = db.prepare("SELECT COUNT(*) FROM cards WHERE " + where);
        EXPECT_TRUE(stmt.ok());
        EXPECT_TRUE(*stmt->step());
        return stmt->int64(0);
    }

    // When stored, the body's keys come out sorted, as the expected text in
    // CreateWaitingAndShownCards shows.
    static Sorted ask_body(std::vector<std::string> options = {"Yes", "No"}) {
        return Sorted{{"question", "Go on?"}, {"details", nullptr}, {"options", options}};
    }
    static Sorted hand_off_body() {
        return Sorted{{"reason", "signIn"},
                      {"step", "Sign in"},
                      {"why", nullptr},
                      {"instructions", Sorted::array()},
                      {"url", "https://example.com/"}};
    }

    // ask and hand_off create cards that take an answer and start out waiting. result creates one
    // that takes none and starts out shown.
    pv::Result<std::string> ask(int n, const std::string& launch = "launch-a") {
        return cards::create_card(store(), launch, op_id(n), "ask", ask_body(), true);
    }
    pv::Result<std::string> hand_off(int n) {
        return cards::create_card(store(), "launch-a", op_id(n), "handOff", hand_off_body(), true);
    }
    pv::Result<std::string> result(int n, const std::string& launch = "launch-a") {
        return cards::create_card(store(), launch, op_id(n), "result", Sorted{{"summary", "Done."}}, false);
    }

    // Every answer in these tests is recorded as given by "app".
    pv::Status answer(int n, std::int64_t revision, model::CardAnswer a) {
        return cards::answer_card(store(), op_id(n), revision, a, "app");
    }

    void advance(std::int64_t ms) { clock_ += static_cast<std::uint64_t>(ms); }

    std::atomic<std::uint64_t> clock_{kStart};
    computer::AppAccessGate gate_;
    std::shared_ptr<cards::CardStore> store_;
    int notified_ = 0;
};

// CardAnswer's members are, in order, choice, text and done. These helpers fill one member and
// leave the others empty, except done, which may also carry a text.
model::CardAnswer choice(std::string c) { return {std::move(c), std::nullopt, std::nullopt}; }
model::CardAnswer text(std::string t) { return {std::nullopt, std::move(t), std::nullopt}; }
model::CardAnswer done(bool d, std::optional<std::string> t = std::nullopt) { return {std::nullopt, t, d}; }

// Holding pauses the gate and waits for work in progress to drain. Releasing runs both steps of a
// resume.
void hold_app_access(computer::AppAccessGate& gate) { gate.pause_and_drain(); }
void release_app_access(computer::AppAccessGate& gate) { gate.finish_resume(gate.begin_resume()); }

// -----------------------------------------------------------------------------
// Creating cards
// -----------------------------------------------------------------------------

TEST_F(CardStoreTest, CreateWaitingAndShownCards) {
    // Created at kStart, the waiting card gets a lease 20 s ahead and an expiry 1,500,000 ms (25
    // minutes) ahead, at revision 1.
    ASSERT_EQ(*ask(1), op_id(1));
    const CardRow waiting = card(op_id(1));
    EXPECT_EQ(waiting.state, "waiting");
    EXPECT_EQ(waiting.created, kStart);
    EXPECT_EQ(waiting.lease, kStart + 20'000);
    EXPECT_EQ(waiting.expires, kStart + 1'500'000);
    EXPECT_EQ(waiting.revision, 1);
    EXPECT_EQ(waiting.resolved, std::nullopt);
    // The body is stored compactly with sorted keys, and the null details is kept.
    EXPECT_EQ(waiting.body, R"({"details":null,"options":["Yes","No"],"question":"Go on?"})");

    ASSERT_EQ(*result(2), op_id(2));
    const CardRow shown = card(op_id(2));
    EXPECT_EQ(shown.state, "shown");
    EXPECT_EQ(shown.lease, std::nullopt);
    EXPECT_EQ(shown.expires, std::nullopt);
    EXPECT_EQ(shown.revision, 1);

    // Creating sends no signal; the card operations do.
    EXPECT_EQ(notified_, 0);
    EXPECT_EQ(store().change_count(), 0u);
}

// Only the 36-character lower-case hyphenated form is accepted. Upper case anywhere, braces, a urn
// prefix, missing or wrong separators, a non-hex letter, wrong length, an empty string and a
// leading space are all refused.
TEST_F(CardStoreTest, OperationIds) {
    struct Row {
        const char* name;
        std::string id;
        bool ok;
    };
    static const Row kRows[] = {
        {"opid-1.1", "0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f60", true},
        {"opid-1.2", "0F8E3C1A-9B2D-4C5E-8F7A-1B2C3D4E5F60", false},
        {"opid-1.3", "0f8e3c1a-9b2d-4c5e-8f7a-1B2c3d4e5f60", false},
        {"opid-1.4", "{0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f60}", false},
        {"opid-1.5", "urn:uuid:0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f60", false},
        {"opid-1.6", "0f8e3c1a9b2d4c5e8f7a1b2c3d4e5f60", false},
        {"opid-1.7", "0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f6", false},
        {"opid-1.8", "0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f600", false},
        {"opid-1.9", "0f8e3c1a-9b2d-4c5e-8f7a_1b2c3d4e5f60", false},
        {"opid-1.10", "0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5g60", false},
        {"opid-1.11", "", false},
        {"opid-1.12", " 0f8e3c1a-9b2d-4c5e-8f7a-1b2c3d4e5f6", false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(cards::is_canonical_uuid(row.id), row.ok);
        // Result cards take no answer, so accepted ids here never meet the limit of four waiting
        // cards.
        const auto got = cards::create_card(store(), "launch-a", row.id, "result", Sorted::object(), false);
        if (row.ok) {
            EXPECT_TRUE(got.ok());
        } else {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, "Invalid card operation id");
        }
    }
}

TEST_F(CardStoreTest, RepeatedOperation) {
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(ask(n).ok());
    // The same operation again answers from the stored card, even at the limit.
    ASSERT_EQ(*ask(4), op_id(4));
    EXPECT_EQ(count("1"), 4);

    struct Row {
        const char* name;
        std::string launch;
        std::string kind;
        Sorted body;
    };
    add_launch("launch-b");
    // Reusing the operation id is refused when the question, the kind or the launch differs from
    // the stored card.
    const Row kRows[] = {
        {"repeat-1.1 other question", "launch-a", "ask", ask_body({"Yes", "Maybe"})},
        {"repeat-1.2 other kind", "launch-a", "handOff", ask_body()},
        {"repeat-1.3 other launch", "launch-b", "ask", ask_body()},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const auto got = cards::create_card(store(), row.launch, op_id(4), row.kind, row.body, true);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, "This operation already names a different card");
    }
    // A refused reuse leaves the stored card untouched.
    EXPECT_EQ(card(op_id(4)).revision, 1);
}

TEST_F(CardStoreTest, FourWaitingCardsAtMost) {
    for (int n = 1; n <= 4; ++n) ASSERT_TRUE(ask(n).ok());
    // A hand-off card waits for an answer too, so it counts toward the four.
    const auto fifth = hand_off(5);
    ASSERT_FALSE(fifth.ok());
    EXPECT_EQ(fifth.error().message, "4 cards are already waiting for the person; wait for those first");
    // A card that takes no answer is created meanwhile.
    EXPECT_TRUE(result(6).ok());
    // Other launches have their own four.
    add_launch("launch-b");
    EXPECT_TRUE(ask(7, "launch-b").ok());
    // Once one of the four is answered, there is room again.
    ASSERT_TRUE(answer(1, 1, choice("Yes")).ok());
    EXPECT_TRUE(ask(5).ok());
}

TEST_F(CardStoreTest, TwoHundredCardsAtMost) {
    // Shown, expired and answered cards all count.
    for (int n = 1; n <= 199; ++n) ASSERT_TRUE(result(n).ok()) << n;
    // Expiring every even rowid shows that expired cards still count toward the 200.
    sql("UPDATE cards SET state = 'expired' WHERE rowid % 2 = 0");
    ASSERT_TRUE(ask(200).ok());
    const auto last = result(201);
    ASSERT_FALSE(last.ok());
    EXPECT_EQ(last.error().message, "this session has made too many cards");
    // The waiting limit is tested first.
    sql("UPDATE cards SET state = 'waiting' WHERE rowid <= 4");
    EXPECT_EQ(ask(202).error().message, "4 cards are already waiting for the person; wait for those first");
    // A repeat of a stored card is still answered.
    EXPECT_EQ(*ask(200), op_id(200));
}

TEST_F(CardStoreTest, CreateWhileAppAccessHeld) {
    hold_app_access(gate_);
    // The body is the ask body even for the result kind, because the pause refuses the create
    // before the body matters.
    for (bool takes_answer : {true, false}) {
        SCOPED_TRACE(takes_answer);
        const auto got = cards::create_card(store(), "launch-a", op_id(1), takes_answer ? "ask" : "result",
                                            ask_body(), takes_answer);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, "App access is paused; no question was created.");
    }
    // The pause is tested before the operation id.
    EXPECT_EQ(cards::create_card(store(), "launch-a", "BAD", "ask", ask_body(), true).error().message,
              "App access is paused; no question was created.");
    release_app_access(gate_);
    // The refused creates stored nothing, so op_id(1) is still free.
    EXPECT_TRUE(ask(1).ok());
}

TEST_F(CardStoreTest, CreateForAnUnknownLaunchFailsWithTheDatabaseMessage) {
    const auto got = ask(1, "no-such-launch");
    ASSERT_FALSE(got.ok());
    // The database's own constraint message is passed through unchanged.
    EXPECT_EQ(got.error().message, "FOREIGN KEY constraint failed");
}

// -----------------------------------------------------------------------------
// Answers
// -----------------------------------------------------------------------------

struct AnswerRow {
    // Rows with neither stored nor error, such as answer-3.5, pass if the answer is accepted,
    // without comparing what was stored.
    const char* name;
    // The card answered: "ask", "ask-no-options", "handOff", or a "result" or
    // "routine" card left waiting (a shown card is refused before its kind is
    // looked at, see AnswerAShownCard).
    const char* kind;
    model::CardAnswer answer;
    const char* stored;  // the answer column, or
    const char* error;   // the refusal
};

TEST_F(CardStoreTest, AnswerTable) {
    const std::string long_text(2001, 'x');
    // Checks the rules shown in the rows. A choice must equal an option exactly. A choice combined
    // with a text is refused. Text is trimmed before it is stored. done is ignored on ask cards.
    // Hand-off cards need done. An empty or whitespace-only text is refused even when a choice
    // comes with it.
    const AnswerRow kRows[] = {
        // Ask cards: one option, exactly, or a typed text.
        {"answer-1.1", "ask", choice("Yes"), R"({"choice":"Yes"})", nullptr},
        {"answer-1.2", "ask", choice("yes"), nullptr, "Choose one of the options, or type an answer."},
        {"answer-1.3", "ask", choice("Yes "), nullptr, "Choose one of the options, or type an answer."},
        {"answer-1.4",
         "ask",
         {"Yes", "and more", std::nullopt},
         nullptr,
         "Choose one of the options, or type an answer."},
        {"answer-1.5", "ask", {}, nullptr, "Choose one of the options, or type an answer."},
        {"answer-1.6", "ask", text("  my own words \n"), R"({"text":"my own words"})", nullptr},
        {"answer-1.7", "ask", {std::nullopt, "fine", true}, R"({"text":"fine"})", nullptr},
        {"answer-1.8", "ask", {"Yes", std::nullopt, false}, R"({"choice":"Yes"})", nullptr},
        {"answer-1.9", "ask-no-options", choice("Yes"), nullptr,
         "Choose one of the options, or type an answer."},
        {"answer-1.10", "ask-no-options", text("typed"), R"({"text":"typed"})", nullptr},

        // Hand-off cards: whether the person did it, with an optional text.
        {"answer-2.1", "handOff", done(false), R"({"done":false})", nullptr},
        {"answer-2.2", "handOff", done(true, " signed in "), R"({"text":"signed in","done":true})", nullptr},
        {"answer-2.3", "handOff", done(true, ""), nullptr, "Your answer is empty"},
        {"answer-2.4", "handOff", text("did it"), nullptr, "Say whether you did it."},
        {"answer-2.5", "handOff", {"Yes", std::nullopt, true}, nullptr, "Say whether you did it."},
        {"answer-2.6", "handOff", {}, nullptr, "Say whether you did it."},

        // The text is checked before the kind is looked at.
        {"answer-3.1", "result", text(long_text), nullptr,
         "Your answer is too long (at most 2000 characters)"},
        {"answer-3.2", "result", text("ok"), nullptr, "This card doesn't take an answer."},
        {"answer-3.3", "result", done(true), nullptr, "This card doesn't take an answer."},
        {"answer-3.9", "routine", choice("Yes"), nullptr, "This card doesn't take an answer."},
        {"answer-3.4", "ask", text(long_text), nullptr, "Your answer is too long (at most 2000 characters)"},
        {"answer-3.5", "ask", text(std::string(2000, 'y')), nullptr, nullptr},
        {"answer-3.6", "ask", text("a\rb"), nullptr, "Your answer has control characters"},
        {"answer-3.7", "ask", text(" \t "), nullptr, "Your answer is empty"},
        {"answer-3.8", "ask", {"Yes", " ", std::nullopt}, nullptr, "Your answer is empty"},
    };
    // n is the row's position, not the number in its name (answer-3.9 sits fourth in its group),
    // so each row gets its own card op_id(n).
    int n = 0;
    for (const AnswerRow& row : kRows) {
        SCOPED_TRACE(row.name);
        ++n;
        const std::string kind = row.kind;
        if (kind == "ask") {
            ASSERT_TRUE(cards::create_card(store(), "launch-a", op_id(n), "ask", ask_body(), true).ok());
        } else if (kind == "ask-no-options") {
            ASSERT_TRUE(
                cards::create_card(store(), "launch-a", op_id(n), "ask", Sorted{{"question", "?"}}, true)
                    .ok());
        } else if (kind == "handOff") {
            ASSERT_TRUE(hand_off(n).ok());
        } else {
            // Result and routine cards are created with takes_answer true, so they start waiting
            // and the refusal comes from their kind.
            ASSERT_TRUE(
                cards::create_card(store(), "launch-a", op_id(n), kind, Sorted{{"summary", "s"}}, true).ok());
        }
        const int notified_before = notified_;
        const std::uint64_t changes_before = store().change_count();
        // Setting the clock to kStart + 1000 × n makes the resolved time show which row answered.
        // For the fifth row it is kStart + 5000.
        clock_ = kStart + 1000 * n;

        const pv::Status got = answer(n, 1, row.answer);
        const CardRow after = card(op_id(n));
        // A refused answer changes nothing: no answer stored, revision still 1, no signal and no
        // change counted.
        if (row.error) {
            ASSERT_FALSE(got.ok());
            EXPECT_EQ(got.error().message, row.error);
            EXPECT_EQ(after.answer, std::nullopt);
            EXPECT_EQ(after.revision, 1);
            EXPECT_EQ(notified_, notified_before);
            EXPECT_EQ(store().change_count(), changes_before);
        } else {
            // An accepted answer moves the card to answered and to revision 2, stamps resolved
            // with now, and sends exactly one signal and one change.
            ASSERT_TRUE(got.ok()) << got.error().message;
            EXPECT_EQ(after.state, "answered");
            if (row.stored) {
                EXPECT_EQ(after.answer, std::optional<std::string>(row.stored));
            }
            EXPECT_EQ(after.answered_by, std::optional<std::string>("app"));
            EXPECT_EQ(after.resolved, kStart + 1000 * n);
            EXPECT_EQ(after.revision, 2);
            EXPECT_EQ(notified_, notified_before + 1);
            EXPECT_EQ(store().change_count(), changes_before + 1);
        }
        sql("UPDATE cards SET state = 'delivered' WHERE state IN ('waiting', 'answered')");  // room for the
                                                                                             // next
    }
}

TEST_F(CardStoreTest, AnswerStateRevisionAndLease) {
    ASSERT_TRUE(ask(1).ok());
    // Unknown card ids get their own message.
    EXPECT_EQ(cards::answer_card(store(), op_id(99), 1, choice("Yes"), "app").error().message,
              "This card isn't here any more.");
    // A revision one lower, or higher, than the stored one.
    sql("UPDATE cards SET revision = 2");
    EXPECT_EQ(answer(1, 1, choice("Yes")).error().message, "This card changed; look at it again.");
    EXPECT_EQ(answer(1, 3, choice("Yes")).error().message, "This card changed; look at it again.");
    ASSERT_TRUE(answer(1, 2, choice("Yes")).ok());
    // Answered already: the agent no longer waits for an answer.
    EXPECT_EQ(answer(1, 3, choice("No")).error().message, "The agent isn't waiting for this any more.");
    EXPECT_EQ(card(op_id(1)).answer, std::optional<std::string>(R"({"choice":"Yes"})"));

    // A lease equal to now still counts; one before now does not.
    ASSERT_TRUE(ask(2).ok());
    ASSERT_TRUE(ask(3).ok());
    // Cards 2 and 3 were both created at kStart with a lease ending at kStart + 20,000. At that
    // exact time the lease holds, and one millisecond later it does not.
    advance(20'000);
    EXPECT_TRUE(answer(2, 1, choice("No")).ok());
    advance(1);
    EXPECT_EQ(answer(3, 1, choice("No")).error().message, "The agent isn't waiting for this any more.");

    // An unknown state word reads as stopped.
    ASSERT_TRUE(ask(4).ok());
    // State words are matched exactly, so upper case counts as not waiting.
    sql("UPDATE cards SET state = 'WAITING' WHERE id = '" + op_id(4) + "'");
    EXPECT_EQ(answer(4, 1, choice("No")).error().message, "The agent isn't waiting for this any more.");
}

TEST_F(CardStoreTest, AnswerAShownCard) {
    ASSERT_TRUE(result(1).ok());
    // A shown card is refused for its state before the too-long text is looked at.
    EXPECT_EQ(answer(1, 1, text(std::string(2001, 'x'))).error().message,
              "The agent isn't waiting for this any more.");
    EXPECT_EQ(answer(1, 1, text("ok")).error().message, "The agent isn't waiting for this any more.");
}

TEST_F(CardStoreTest, AnswerAfterExpiry) {
    ASSERT_TRUE(ask(1).ok());
    ASSERT_TRUE(ask(2).ok());
    // The agent keeps renewing the lease past the 25 minutes.
    advance(1'500'001);
    sql("UPDATE cards SET lease = " + std::to_string(kStart + 1'500'001 + 20'000));
    // Before a sweep the stored expiry alone does not block an answer.
    EXPECT_TRUE(answer(1, 1, choice("Yes")).ok());
    // After the sweep the card is expired.
    EXPECT_TRUE(cards::sweep_cards(store()));
    EXPECT_EQ(card(op_id(2)).state, "expired");
    // After the sweep, card 2's revision is 2. Both the current revision and the stale one get the
    // state message, so the state is checked before the revision.
    EXPECT_EQ(answer(2, 2, choice("Yes")).error().message, "The agent isn't waiting for this any more.");
    EXPECT_EQ(answer(2, 1, choice("Yes")).error().message, "The agent isn't waiting for this any more.");
}

TEST_F(CardStoreTest, AnswerWithABrokenBody) {
    ASSERT_TRUE(ask(1).ok());
    sql("UPDATE cards SET body = '{\"options\":' WHERE id = '" + op_id(1) + "'");
    const pv::Status got = answer(1, 1, choice("Yes"));
    ASSERT_FALSE(got.ok());
    // answer_card parses the stored body to check the options, and a parse failure surfaces as the
    // parser's message with a line and column.
    EXPECT_NE(got.error().message.find("line 1 column"), std::string::npos) << got.error().message;
}

TEST_F(CardStoreTest, AnswerWhileAppAccessHeld) {
    ASSERT_TRUE(ask(1).ok());
    hold_app_access(gate_);
    EXPECT_EQ(answer(1, 1, choice("Yes")).error().message,
              "App access is paused; this answer was not queued.");
    // Tested before the store is looked at.
    EXPECT_EQ(cards::answer_card(store(), "nope", 1, {}, "app").error().message,
              "App access is paused; this answer was not queued.");
    release_app_access(gate_);
    EXPECT_TRUE(answer(1, 1, choice("Yes")).ok());
}

TEST_F(CardStoreTest, AnswerHoldsTheGateShared) {
    ASSERT_TRUE(ask(1).ok());
    // The notifier runs inside the answer: a pause started then must wait for
    // the answer to end before it reports app access held.
    std::atomic<bool> paused{false};
    std::thread pauser;
    // The notifier starts a thread that pauses the gate, then sleeps 50 ms and checks that the
    // pause has not finished. The pause cannot finish while the answer holds the gate shared.
    cards::set_notifier(store(), [&] {
        pauser = std::thread([&] {
            gate_.pause_and_drain();
            paused = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_FALSE(paused.load());
    });
    EXPECT_TRUE(answer(1, 1, choice("Yes")).ok());
    // Once the answer returns and lets go of the gate, the pause completes and the thread ends.
    pauser.join();
    EXPECT_TRUE(paused.load());
}

// -----------------------------------------------------------------------------
// Sweeps and cancellation
// -----------------------------------------------------------------------------

TEST_F(CardStoreTest, SweepTransitions) {
    ASSERT_TRUE(ask(1).ok());       // waiting; lease and expiry will both pass
    ASSERT_TRUE(ask(2).ok());       // waiting; only its lease will pass
    ASSERT_TRUE(hand_off(3).ok());  // answered; its lease will pass
    ASSERT_TRUE(ask(4).ok());       // waiting; lease renewed, expiry passes
    ASSERT_TRUE(result(5).ok());    // shown: never swept
    // Card 3 is answered 1 s after creation, so its resolved time differs from the sweep time
    // checked later.
    advance(1000);
    ASSERT_TRUE(answer(3, 1, done(true)).ok());
    const std::int64_t answered_at = kStart + 1000;

    // Nothing has run out yet: no change, no signal.
    const int notified_before = notified_;
    const std::uint64_t changes_before = store().change_count();
    // A sweep that changes nothing returns false and sends no signal.
    EXPECT_FALSE(cards::sweep_cards(store()));
    EXPECT_EQ(notified_, notified_before);
    EXPECT_EQ(store().change_count(), changes_before);

    // Card 2's expiry is moved far ahead, so only its lease runs out. Card 4's lease is moved to
    // kStart + 1,600,000, so only its expiry runs out.
    sql("UPDATE cards SET expires = " + std::to_string(kStart + 9'000'000) + " WHERE id = '" + op_id(2) +
        "'");
    sql("UPDATE cards SET lease = " + std::to_string(kStart + 1'600'000) + " WHERE id = '" + op_id(4) + "'");
    advance(1'500'000);  // past the expiry of cards 1 and 4 and every original lease
    const std::int64_t now = kStart + 1'501'000;
    // One sweep changing four cards sends a single signal and counts a single change.
    EXPECT_TRUE(cards::sweep_cards(store()));
    EXPECT_EQ(notified_, notified_before + 1);
    EXPECT_EQ(store().change_count(), changes_before + 1);

    // Card 1's lease and expiry have both passed, and it ends expired, not stopped.
    const CardRow expired = card(op_id(1));
    EXPECT_EQ(expired.state, "expired");
    EXPECT_EQ(expired.resolved, now);
    EXPECT_EQ(expired.revision, 2);

    const CardRow stopped = card(op_id(2));
    EXPECT_EQ(stopped.state, "stopped");
    EXPECT_EQ(stopped.resolved, now);
    EXPECT_EQ(stopped.revision, 2);

    // Revision 3 counts creation, the answer and the sweep. An answered card whose lease passed
    // keeps its answer time as resolved.
    const CardRow unconfirmed = card(op_id(3));
    EXPECT_EQ(unconfirmed.state, "unconfirmed");
    EXPECT_EQ(unconfirmed.resolved, answered_at);  // the answer's time stays
    EXPECT_EQ(unconfirmed.revision, 3);

    EXPECT_EQ(card(op_id(4)).state, "expired");  // expiry holds even with a live lease
    EXPECT_EQ(card(op_id(5)).state, "shown");

    // Final states stay put.
    advance(10'000'000);
    // A later sweep finds only final states and shown cards, and changes nothing.
    EXPECT_FALSE(cards::sweep_cards(store()));
    EXPECT_EQ(card(op_id(3)).revision, 3);
}

TEST_F(CardStoreTest, SweepLeaseBoundary) {
    ASSERT_TRUE(ask(1).ok());
    // The lease ends at kStart + 20,000, which is now: the card stays waiting.
    advance(20'000);  // lease == now: still counts
    EXPECT_FALSE(cards::sweep_cards(store()));
    EXPECT_EQ(card(op_id(1)).state, "waiting");
    advance(1);
    EXPECT_TRUE(cards::sweep_cards(store()));
    EXPECT_EQ(card(op_id(1)).state, "stopped");
}

TEST_F(CardStoreTest, CancelOpenCards) {
    add_launch("launch-b");
    ASSERT_TRUE(ask(1).ok());
    ASSERT_TRUE(ask(2).ok());
    ASSERT_TRUE(ask(3, "launch-b").ok());
    ASSERT_TRUE(result(4).ok());
    ASSERT_TRUE(answer(2, 1, choice("No")).ok());
    advance(5000);

    const int notified_before = notified_;
    const std::uint64_t changes_before = store().change_count();
    // Cancelling covers open cards of every launch. Waiting cards become cancelled. Answered cards
    // become unconfirmed with resolved moved to the cancel time, unlike the sweep. Shown cards
    // stay shown.
    ASSERT_TRUE(cards::cancel_open_cards(store()).ok());
    EXPECT_EQ(card(op_id(1)).state, "cancelled");
    EXPECT_EQ(card(op_id(1)).resolved, kStart + 5000);
    EXPECT_EQ(card(op_id(1)).revision, 2);
    EXPECT_EQ(card(op_id(2)).state, "unconfirmed");
    EXPECT_EQ(card(op_id(2)).resolved, kStart + 5000);
    EXPECT_EQ(card(op_id(2)).revision, 3);
    EXPECT_EQ(card(op_id(3)).state, "cancelled");
    EXPECT_EQ(card(op_id(4)).state, "shown");
    EXPECT_EQ(count("state IN ('waiting', 'answered')"), 0);
    EXPECT_EQ(notified_, notified_before + 1);
    EXPECT_EQ(store().change_count(), changes_before + 1);

    // With nothing open, waiters still wake.
    std::atomic<std::uint64_t> seen{0};
    const std::uint64_t now_count = store().change_count();
    // The waiter blocks until the change count passes now_count, or for at most 60 s.
    std::thread waiter([&] { seen = store().wait_for_change(now_count, std::chrono::seconds(60)); });
    // Even with no open card, cancelling adds one change and sends one signal, so the waiter wakes
    // with now_count + 1.
    ASSERT_TRUE(cards::cancel_open_cards(store()).ok());
    waiter.join();
    EXPECT_EQ(seen.load(), now_count + 1);
    EXPECT_EQ(notified_, notified_before + 2);
}

TEST_F(CardStoreTest, CancelReportsADatabaseFailure) {
    sql("DROP TABLE cards");
    const pv::Status got = cards::cancel_open_cards(store());
    ASSERT_FALSE(got.ok());
    // Cancelling reports the database's message, while the sweep returns false for the same
    // failure.
    EXPECT_EQ(got.error().message, "no such table: cards");
    EXPECT_FALSE(cards::sweep_cards(store()));  // the sweep swallows it
}

// -----------------------------------------------------------------------------
// Launches
// -----------------------------------------------------------------------------

std::optional<std::int64_t> ended_of(cards::CardStore& store, const std::string& id) {
    auto [lock, db] = store.lock();
    auto stmt = db.prepare("SELECT ended FROM launches WHERE id = ?1");
    stmt->bind(1, std::string_view(id));
    EXPECT_TRUE(*stmt->step());
    return stmt->optional_int64(0);
}

TEST_F(CardStoreTest, EndLaunch) {
    const std::uint64_t changes_before = store().change_count();
    advance(10);
    // end_launch stamps ended with now. Every call signals, three here, including one for an
    // unknown launch, yet none adds to the change count.
    ASSERT_TRUE(cards::end_launch(store(), "launch-a").ok());
    EXPECT_EQ(ended_of(store(), "launch-a"), kStart + 10);
    EXPECT_EQ(notified_, 1);
    // Ended again: the time moves.
    advance(10);
    ASSERT_TRUE(cards::end_launch(store(), "launch-a").ok());
    EXPECT_EQ(ended_of(store(), "launch-a"), kStart + 20);
    // An unknown launch is no error.
    EXPECT_TRUE(cards::end_launch(store(), "nope").ok());
    EXPECT_EQ(notified_, 3);
    EXPECT_EQ(store().change_count(), changes_before);

    sql("DROP TABLE cards; DROP TABLE launches");
    EXPECT_EQ(cards::end_launch(store(), "launch-a").error().message, "no such table: launches");
}

TEST_F(CardStoreTest, OwnedSession) {
    add_launch("no-session");
    add_launch("ended", "pv-ended");
    ASSERT_TRUE(cards::end_launch(store(), "ended").ok());
    const int notified_before = notified_;

    // A session is returned only for a launch that has one and has not ended. A missing session,
    // an ended launch and an unknown id all get the same message.
    EXPECT_EQ(*cards::owned_session(store(), "launch-a"), "pv-a");
    for (const char* id : {"no-session", "ended", "unknown"}) {
        SCOPED_TRACE(id);
        const auto got = cards::owned_session(store(), id);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, "The owned session is not available");
    }
    EXPECT_EQ(notified_, notified_before);

    sql("DROP TABLE cards; DROP TABLE launches");
    const auto got = cards::owned_session(store(), "launch-a");
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "The owned session is not available");
    // On a database failure the message stays the same, and the database's text comes through as a
    // cause in full_text().
    EXPECT_EQ(got.error().full_text(), "The owned session is not available: no such table: launches");
}

model::Agent pty_agent(std::string id, std::string session, bool live = true) {
    model::Agent agent;
    agent.id = std::move(id);
    agent.live = live;
    agent.route.via = model::Route::Pty{std::move(session)};
    return agent;
}

model::Agent tmux_agent(std::string id, std::optional<std::string> socket, std::string target) {
    model::Agent agent;
    agent.id = std::move(id);
    agent.live = true;
    agent.route.via = model::Route::Tmux{};
    // The pane carries the tmux socket name and target, with a fixed pane id.
    agent.tmux = model::TmuxPane{std::move(socket), std::move(target), "%1"};
    return agent;
}

std::optional<std::string> agent_of(cards::CardStore& store, const std::string& id) {
    auto [lock, db] = store.lock();
    auto stmt = db.prepare("SELECT agent FROM launches WHERE id = ?1");
    stmt->bind(1, std::string_view(id));
    EXPECT_TRUE(*stmt->step());
    return stmt->text(0);
}

TEST_F(CardStoreTest, RefreshLaunchAgents) {
    // Two live agents in the launch's pty session: the first in the list wins.
    const std::vector<model::Agent> agents = {
        pty_agent("dead", "pv-a", false),
        pty_agent("first", "pv-a"),
        pty_agent("second", "pv-a"),
    };
    // Only live agents whose pty session matches the launch's session count, and the first such
    // agent in the list is stored. Returning true, with one signal, happens only when the stored
    // agent changes.
    EXPECT_TRUE(cards::refresh_launch_agents(store(), agents));
    EXPECT_EQ(agent_of(store(), "launch-a"), std::optional<std::string>("first"));
    EXPECT_EQ(notified_, 1);
    // The same list again changes nothing and sends nothing.
    EXPECT_FALSE(cards::refresh_launch_agents(store(), agents));
    EXPECT_EQ(notified_, 1);
    // No agent in the session: the stored agent stays.
    EXPECT_FALSE(cards::refresh_launch_agents(store(), {pty_agent("other", "pv-b")}));
    EXPECT_EQ(agent_of(store(), "launch-a"), std::optional<std::string>("first"));
    // Another agent takes the session over.
    EXPECT_TRUE(cards::refresh_launch_agents(store(), {pty_agent("second", "pv-a")}));
    EXPECT_EQ(agent_of(store(), "launch-a"), std::optional<std::string>("second"));
    // Refreshing signals without adding to the change count.
    EXPECT_EQ(store().change_count(), 0u);
}

TEST_F(CardStoreTest, RefreshByTmuxPane) {
    struct Row {
        const char* name;
        model::Agent agent;
        bool linked;
    };
    // An agent links only when its pane is on the "pyrvane" socket and the target's session part,
    // bare or before ":window.pane", equals the launch's session exactly. Another socket, no
    // socket, "pv-t2" and "pv:t" do not link.
    const Row kRows[] = {
        {"tmux-1.1", tmux_agent("t1", "pyrvane", "pv-t:1.0"), true},
        {"tmux-1.2", tmux_agent("t2", "pyrvane", "pv-t"), true},
        {"tmux-1.3", tmux_agent("t3", "default", "pv-t:1.0"), false},
        {"tmux-1.4", tmux_agent("t4", std::nullopt, "pv-t:1.0"), false},
        {"tmux-1.5", tmux_agent("t5", "pyrvane", "pv-t2:1.0"), false},
        {"tmux-1.6", tmux_agent("t6", "pyrvane", "pv:t:1.0"), false},
        // A pty route without a session name falls back to the pane.
        {"tmux-1.7",
         [] {
             model::Agent a = tmux_agent("t7", "pyrvane", "pv-t:0.1");
             a.route.via = model::Route::Pty{""};
             return a;
         }(),
         true},
        {"tmux-1.8",
         [] {
             model::Agent a = tmux_agent("t8", "pyrvane", "pv-t:0.1");
             a.live = false;
             return a;
         }(),
         false},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        // The launch row is recreated for every row, so an agent linked by an earlier row does not
        // carry over.
        sql("DELETE FROM launches WHERE id = 'launch-t'");
        add_launch("launch-t", "pv-t");
        EXPECT_EQ(cards::refresh_launch_agents(store(), {row.agent}), row.linked);
        EXPECT_EQ(agent_of(store(), "launch-t"), row.linked ? std::optional(row.agent.id) : std::nullopt);
    }
}

TEST_F(CardStoreTest, RefreshSkipsEndedLaunchesAndSurvivesFailures) {
    ASSERT_TRUE(cards::end_launch(store(), "launch-a").ok());
    // Ended launches are skipped even when an agent matches their session.
    EXPECT_FALSE(cards::refresh_launch_agents(store(), {pty_agent("x", "pv-a")}));
    EXPECT_EQ(agent_of(store(), "launch-a"), std::nullopt);
    sql("DROP TABLE cards; DROP TABLE launches");
    // A database failure makes refresh return false instead of reporting an error.
    EXPECT_FALSE(cards::refresh_launch_agents(store(), {pty_agent("x", "pv-a")}));
}

// -----------------------------------------------------------------------------
// Signals come after the store lock is released
// -----------------------------------------------------------------------------

TEST_F(CardStoreTest, NotifierMayTakeTheStoreLock) {
    // Each signal runs a store operation, which takes the store lock: were the
    // lock still held, the operation would never return.
    add_launch("launch-n", "pv-n");
    // Five signals come from answer, sweep, cancel, refresh and end_launch. The two creates send
    // none, and the sweep signals because card 2's lease ran out after 30 s.
    int calls = 0;
    cards::set_notifier(store(), [&] {
        ++calls;
        EXPECT_EQ(*cards::owned_session(store(), "launch-n"), "pv-n");
    });
    ASSERT_TRUE(ask(1).ok());
    ASSERT_TRUE(ask(2).ok());
    ASSERT_TRUE(answer(1, 1, choice("Yes")).ok());
    advance(30'000);
    EXPECT_TRUE(cards::sweep_cards(store()));
    ASSERT_TRUE(cards::cancel_open_cards(store()).ok());
    EXPECT_TRUE(cards::refresh_launch_agents(store(), {pty_agent("a", "pv-a")}));
    ASSERT_TRUE(cards::end_launch(store(), "launch-a").ok());
    EXPECT_EQ(calls, 5);
}

TEST_F(CardStoreTest, WaitersWokenMayTakeTheStoreLock) {
    ASSERT_TRUE(ask(1).ok());
    const std::uint64_t seen = store().change_count();
    std::atomic<bool> read{false};
    // The waiter reads the store as soon as it wakes, which only works if the answer released the
    // store lock before waking waiters.
    std::thread waiter([&] {
        store().wait_for_change(seen, std::chrono::seconds(60));
        read = cards::owned_session(store(), "launch-a").ok();
    });
    ASSERT_TRUE(answer(1, 1, choice("Yes")).ok());
    waiter.join();
    EXPECT_TRUE(read.load());
}

}  // namespace
