// The bus id of an agent: from a bus program among its children and
// grandchildren, else among its three nearest ancestors.
#include "procs/bus_id.h"

#include <gtest/gtest.h>

#include "proc_table_rows.h"

namespace {

using testing_support::proc;
using testing_support::table_of;
using Cmd = std::vector<std::string>;

// The program stem must begin with the bus name; a leading path or a suffix is allowed, but a
// shorter stem is not. Only the first occurrence of the flag is read. Its value needs the id
// prefix plus at least one more byte.
TEST(BusId, CommandLines) {
    struct Row {
        const char* name;
        Cmd cmd;
        const char* flag;
        std::optional<std::string> id;
    };
    const Row kRows[] = {
        {"bus-1.1", {"vesmark-bus", "mcp", "--agent", "pyrvane-7f3a"}, "--agent", "pyrvane-7f3a"},
        {"bus-1.2 other prefix", {"vesmark-bus", "mcp", "--agent", "other-7f3a"}, "--agent", {}},
        {"bus-1.3 path and suffix",
         {"/opt/bin/vesmark-bus-linux", "--agent", "pyrvane-1"},
         "--agent",
         "pyrvane-1"},
        {"bus-1.4 short stem", {"vesmark-bu", "--agent", "pyrvane-1"}, "--agent", {}},
        {"bus-1.5 prefix alone", {"vesmark-bus", "--agent", "pyrvane-"}, "--agent", {}},
        {"bus-1.6 first flag decides",
         {"vesmark-bus", "--agent", "x", "--agent", "pyrvane-2"},
         "--agent",
         {}},
        {"bus-1.7 flag last", {"vesmark-bus", "run", "--agent"}, "--agent", {}},
        {"bus-1.8 id flag", {"vesmark-bus", "run", "--id", "pyrvane-1234"}, "--id", "pyrvane-1234"},
        {"bus-1.9 wrong flag", {"vesmark-bus", "run", "--id", "pyrvane-1234"}, "--agent", {}},
        {"bus-1.10 program alone", {"vesmark-bus"}, "--agent", {}},
        {"bus-1.11 not a bus", {"node", "--agent", "pyrvane-1"}, "--agent", {}},
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(procs::bus_id_of(row.cmd, row.flag), row.id);
    }
}

// Agent 10 has bus child 20 and grandchild 30 (through node 21); 40 is a great-grandchild. Its
// ancestors are 5, 4, 3 and then 2, the fourth.
TEST(BusId, DescendantsThenAncestors) {
    // 1 <- 2 run --id (great-great-grandparent) <- 3 <- 4 <- 5 <- agent 10.
    auto table = [](Cmd child, Cmd grandchild, Cmd ancestor3, Cmd ancestor4) {
        return table_of({
            proc(2, 0, "vesmark-bus", ancestor4),
            proc(3, 2, "vesmark-bus", ancestor3),
            proc(4, 3, "bash"),
            proc(5, 4, "bash"),
            proc(10, 5, "claude"),
            proc(20, 10, "vesmark-bus", child),
            proc(21, 10, "node"),
            proc(30, 21, "vesmark-bus", grandchild),
            proc(40, 30, "vesmark-bus", {"vesmark-bus", "--agent", "pyrvane-deep"}),
        });
    };
    // A bus program with no flag, so it gives no id from any slot.
    const Cmd none = {"vesmark-bus", "idle"};
    EXPECT_EQ(procs::bus_id(table({"vesmark-bus", "mcp", "--agent", "pyrvane-7f3a"}, none, none, none), 10),
              "pyrvane-7f3a");
    EXPECT_EQ(procs::bus_id(table(none, {"vesmark-bus", "--agent", "pyrvane-g"}, none, none), 10),
              "pyrvane-g");
    // A child with a wrong-prefix id does not stop the search; the grandchild's id is used.
    EXPECT_EQ(procs::bus_id(table({"vesmark-bus", "--agent", "other-1"},
                                  {"vesmark-bus", "--agent", "pyrvane-g"}, none, none),
                            10),
              "pyrvane-g");
    EXPECT_EQ(procs::bus_id(table(none, none, {"vesmark-bus", "run", "--id", "pyrvane-1234"}, none), 10),
              "pyrvane-1234");
    // A child wins over an ancestor; a fourth-level ancestor is not looked at.
    EXPECT_EQ(procs::bus_id(table({"vesmark-bus", "--agent", "pyrvane-c"}, none,
                                  {"vesmark-bus", "--id", "pyrvane-a"}, none),
                            10),
              "pyrvane-c");
    // Only pid 2, the fourth ancestor, carries an id, and great-grandchild 40 is never searched,
    // so the result is none.
    EXPECT_FALSE(procs::bus_id(table(none, none, none, {"vesmark-bus", "run", "--id", "pyrvane-1234"}), 10));
}

}  // namespace
