// Test helpers for the desktop records: every field of a record as one line
// of text, so that a test compares whole records and a failure shows what
// differs; and error patterns with the parts that are left free.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/json/reader.h"
#include "model/agents/agent.h"
#include "model/agents/chat.h"
#include "model/agents/choices.h"
#include "model/app_context.h"
#include "model/ask/ask.h"
#include "model/ask/task_link.h"
#include "model/cards.h"
#include "model/models.h"
#include "model/prefs.h"
#include "model/routine_form.h"
#include "model/settings.h"
#include "model/status.h"

namespace model_test {

std::string dump(const model::ChoiceOption& o);
std::string dump(const model::ChoiceQuestion& q);
std::string dump(const model::Choices& c);
std::string dump(const model::Agent& a);
std::string dump(const model::Step& s);
std::string dump(const model::CardFile& f);
std::string dump(const model::CardAnswer& a);
std::string dump(const model::Card& c);
std::string dump(const model::CardLaunch& l);
std::string dump(const model::VesmarkLink& l);
std::string dump(const model::HarnessStatus& h);
std::string dump(const model::ComputerStatus& c);
std::string dump(const model::ModelOption& o);
std::string dump(const model::ModelList& l);
std::string dump(const model::ChatMessage& m);
std::string dump(const model::Chat& c);
// The eleven draft values, then the editor state as "editor":{...}.
std::string dump(const model::Form& f);
std::string dump(const model::Settings& s);
// The written value (keys sorted), which holds every field.
std::string dump(const model::Prefs& p);
// The written forms, with every key in table order and null for absent
// values; a TaskLink adds "unseen_logged" at the end.
std::string dump(const model::TaskLink& l);
std::string dump(const model::AssistantTurn& t);
std::string dump(const model::Conversation& c);
std::string dump(const model::AskTurn& t);
std::string dump(const model::AppContext& c);
std::string dump(const model::PendingTask& t);

// True when `message` equals `pattern`, where each `*` in the pattern stands
// for any text (a number type's name, the digits of a float).
bool error_matches(const std::string& message, const std::string& pattern);

// One row of a reader table: the JSON read with T::deserialize_value, and the
// dump() of the record it gives, or (want nullptr) the error pattern.
struct ReadRow {
    const char* name;
    const char* json;
    const char* want;
    const char* error;
};

template <class T>
void check_read(const ReadRow& row) {
    SCOPED_TRACE(row.name);
    auto v = pv::json::parse(row.json);
    ASSERT_TRUE(v.ok()) << v.error().message;
    auto r = T::deserialize_value(*v);
    if (row.want) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        EXPECT_EQ(dump(*r), row.want);
    } else {
        ASSERT_FALSE(r.ok()) << dump(*r);
        EXPECT_PRED2(error_matches, r.error().message, row.error);
    }
}

// A reader row for wide records: `want` edits the default record (`base`)
// into the one expected; nullptr when the read fails with `error`.
template <class T>
struct FillRow {
    const char* name;
    const char* json;
    void (*want)(T&);
    const char* error;
};

template <class T>
void check_fill(const FillRow<T>& row, const T& base = T{}) {
    SCOPED_TRACE(row.name);
    auto v = pv::json::parse(row.json);
    ASSERT_TRUE(v.ok()) << v.error().message;
    auto r = T::deserialize_value(*v);
    if (row.want) {
        ASSERT_TRUE(r.ok()) << r.error().message;
        T expected = base;
        row.want(expected);
        EXPECT_EQ(dump(*r), dump(expected));
    } else {
        ASSERT_FALSE(r.ok()) << dump(*r);
        EXPECT_PRED2(error_matches, r.error().message, row.error);
    }
}

}  // namespace model_test
