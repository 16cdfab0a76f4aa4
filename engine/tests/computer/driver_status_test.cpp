// What a launch learns of the driver: the guidance paragraph in each form,
// the MCP command, and the socket every engine of one user agrees on.
#include "computer/driver_status.h"

#include <gtest/gtest.h>

#include "common/sha256.h"
#include "computer/driver_endpoint.h"
#include "computer/driver_fixture.h"
#include "platform/hex.h"
#include "platform/local_socket.h"

namespace {

using driver_test::DriverWorld;
namespace fs = std::filesystem;

// The expected paragraph is this opening, then a middle that depends on the case, then kClosing;
// the split literals here join into one sentence.
constexpr const char* kOpening =
    "You can also use the apps on this computer through Cua Driver, in the background, without taking over "
    "the "
    "mouse. ";
constexpr const char* kClosing =
    " Prefer files, the terminal and APIs when they can do the job; use the apps when the task needs them (a "
    "website in the user's browser, a form, a desktop app). After each action, look at the window again to "
    "check "
    "what happened.";

TEST(DriverGuidance, EachForm) {
    DriverWorld world;
    // The program sits in a folder whose name has a space, so the shell form only works if the
    // guidance quotes the program path, which c expects.
    const fs::path program = world.dir() / "my tools" / "cua-driver";
    fs::create_directories(program.parent_path());
    fs::copy_file(PV_FAKE_CUA_DRIVER_BIN, program);
    const std::string socket = world.socket().string();
    // c is the quoted call prefix that shell_middle repeats in the general form and in both
    // examples.
    const std::string c = "\"" + program.string() + "\" call --socket \"" + socket + "\"";
    const std::string shell_middle =
        "Run its tools from the shell: `" + c + " <tool> '<json>'` (for example `" + c + " list_apps`; `" +
        c +
        " get_window_state '{\"pid\":123,\"window_id\":456}' --screenshot-out-file /tmp/w.png` saves a "
        "screenshot).";
    const std::string tools_middle = "You have the cua-driver tools for this.";

    struct Case {
        const char* what;
        bool has_tools;
        std::optional<std::string> bin;  // PYRVANE_CUA_BIN
        std::optional<std::string> paragraph;
    };
    // With tools, the paragraph uses tools_middle whether or not a program is named. Without
    // tools, there is a paragraph only when PYRVANE_CUA_BIN names the program file; unset or
    // naming a folder gives nullopt.
    const Case cases[] = {
        {"tools, no program", true, std::nullopt, kOpening + tools_middle + kClosing},
        {"tools and a program", true, program.string(), kOpening + tools_middle + kClosing},
        {"no tools, no program", false, std::nullopt, std::nullopt},
        {"no tools, a folder named", false, program.parent_path().string(), std::nullopt},
        {"no tools, a program", false, program.string(), kOpening + shell_middle + kClosing},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Sets the variable for this case, or clears it when bin is nullopt, for the scope of one
        // loop pass.
        testing_support::ScopedEnv bin("PYRVANE_CUA_BIN", k.bin);
        EXPECT_EQ(computer::tool_guidance(k.has_tools), k.paragraph);
    }
}

TEST(DriverGuidance, McpCommandOnlyWithAProgram) {
    DriverWorld world;
    {
        // With the variable cleared, there is no command. Once this scope ends, the program is the
        // fake driver the DriverWorld provides, as the checks below expect.
        testing_support::ScopedEnv none("PYRVANE_CUA_BIN", std::nullopt);
        EXPECT_FALSE(computer::driver_mcp_command().has_value());
    }
    std::optional<computer::DriverCommand> command = computer::driver_mcp_command();
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->program, PV_FAKE_CUA_DRIVER_BIN);
    EXPECT_EQ(command->args, (std::vector<std::string>{"mcp", "--socket", world.socket().string()}));
    EXPECT_FALSE(computer::driver_serving());  // nothing of this engine's serves
}

// The pipe name is the digest of the support folder's path, lower-cased: the
// same for every engine of one folder, another for another folder.
TEST(DriverGuidance, PipeNameAndSocket) {
    std::string digest;
    // The expected name hashes the lower-cased path, so the two casings below must give the same
    // name, and another user's folder a different one.
    platform::append_hex(pv::sha256("/home/ann/.local/share/vesmark pyrvane"), digest);
    EXPECT_EQ(computer::driver_pipe_name("/home/ann/.local/share/Vesmark Pyrvane"),
              "vesmark-pyrvane-cua-" + digest);
    EXPECT_EQ(computer::driver_pipe_name("/home/ann/.local/share/Vesmark Pyrvane"),
              computer::driver_pipe_name("/home/ann/.local/share/vesmark pyrvane"));
    EXPECT_NE(computer::driver_pipe_name("/home/ann/.local/share/Vesmark Pyrvane"),
              computer::driver_pipe_name("/home/bob/.local/share/Vesmark Pyrvane"));

    // The socket must be an absolute path directly in socket_dir, short enough for kMaxSocketPath,
    // and built from the default pipe name.
    DriverWorld world;
    const fs::path socket = computer::driver_socket_path();
    EXPECT_TRUE(socket.is_absolute());
    EXPECT_EQ(socket.parent_path(), platform::socket_dir());
    EXPECT_LE(socket.string().size(), platform::kMaxSocketPath);
    EXPECT_EQ(socket, platform::socket_path(platform::socket_dir(), computer::driver_pipe_name()));
}

}  // namespace
