// Handles and ids: numbers per kind (or per app prefix) from 1, the lowest
// free one taken, kept while the session is seen.
#include "procs/handles.h"

#include <gtest/gtest.h>

namespace {

using model::AgentKind;

// Each pid gets the lowest number not held by another pid of the same kind. The number is
// remembered in the caller's map until that pid is erased.
TEST(Handles, ProcessNumbersPerKind) {
    procs::Ordinals ordinals;
    EXPECT_EQ(procs::process_ordinal(ordinals, 500, AgentKind::Claude), 1u);
    EXPECT_EQ(procs::process_ordinal(ordinals, 600, AgentKind::Claude), 2u);
    EXPECT_EQ(procs::process_ordinal(ordinals, 700, AgentKind::Codex), 1u);   // another kind starts at 1
    EXPECT_EQ(procs::process_ordinal(ordinals, 500, AgentKind::Claude), 1u);  // kept

    // claude-1 ends (the scan prunes it); a new claude process takes 1, claude-2 keeps 2.
    ordinals.erase(500);
    // Erasing 500 freed 1, so the new pid 800 takes it; 900 then gets 3, because 1 and 2 are
    // taken.
    EXPECT_EQ(procs::process_ordinal(ordinals, 800, AgentKind::Claude), 1u);
    EXPECT_EQ(procs::process_ordinal(ordinals, 600, AgentKind::Claude), 2u);
    EXPECT_EQ(procs::process_ordinal(ordinals, 900, AgentKind::Claude), 3u);
    EXPECT_EQ(procs::handle(model::word(AgentKind::Claude), 3), "claude-3");
}

// app_handle_prefix turns a kind and app name into a prefix, and app_ordinal numbers ids within
// each prefix. codex-app and cowork count separately, and a repeated id keeps its number.
TEST(Handles, AppSessionPrefixes) {
    procs::AppOrdinals ordinals;
    struct Row {
        AgentKind kind;
        const char* app;
        const char* id;
        const char* handle;
    };
    const Row kRows[] = {
        {AgentKind::Codex, "Codex app", "codex:session:a", "codex-app-1"},
        {AgentKind::Claude, "Cowork", "claude:session:b", "cowork-1"},
        {AgentKind::Claude, "Claude Desktop", "claude:session:c", "claude-app-1"},
        {AgentKind::Codex, "Codex app", "codex:session:d", "codex-app-2"},
        {AgentKind::Codex, "Codex app", "codex:session:a", "codex-app-1"},
        {AgentKind::Claude, "Cowork", "claude:session:e", "cowork-2"},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.id);
        const std::string prefix = procs::app_handle_prefix(row.kind, row.app);
        EXPECT_EQ(procs::handle(prefix, procs::app_ordinal(ordinals, row.id, prefix)), row.handle);
    }
    ordinals.erase("codex:session:a");
    // Erasing codex:session:a frees 1 for codex-app while codex:session:d keeps 2, so the new id
    // takes 1.
    EXPECT_EQ(procs::app_ordinal(ordinals, "codex:session:f", "codex-app"), 1u);
}

TEST(Handles, Ids) {
    // Ids join the kind's word with the pid and start seconds, or with a session id. An empty
    // final part still keeps its colon.
    EXPECT_EQ(procs::process_agent_id(AgentKind::Claude, 4312, 1'772'841'600), "claude:4312:1772841600");
    EXPECT_EQ(procs::app_session_agent_id(AgentKind::Codex, "t-1"), "codex:session:t-1");
    EXPECT_EQ(procs::codex_server_session_id(77, 5, "abc"), "codex:77:5:abc");
    EXPECT_EQ(procs::codex_server_session_id(77, 5, ""), "codex:77:5:");
}

}  // namespace
