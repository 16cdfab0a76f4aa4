// The restart into a newly installed desktop program: started on its own,
// told to wait for us, without our engine setting.
#include <gtest/gtest.h>
#include <unistd.h>

#include "app/services.h"
#include "support/programs.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::wait_until;
using desktop_test::write_script;

TEST(RestartIntoNewVersion, StartsTheProgramDetachedWithoutTheEngineSetting) {
    TempDir dir;
    const auto out = dir.path / "seen";
    // The script writes its argument count, first two arguments and the engine variable to a
    // temporary file, then renames it. This way the wait below never reads a half-written file.
    auto program = write_script(dir.path / "new version",
                                "echo \"$# $1 $2 engine=${PYRVANE_ENGINE-unset}\" > '" + out.string() +
                                    ".tmp'\n" + "mv '" + out.string() + ".tmp' '" + out.string() + "'\n");
    setenv("PYRVANE_ENGINE", "/old/pyrvane-engine", 1);
    auto started = app::start_new_version(program);
    unsetenv("PYRVANE_ENGINE");
    ASSERT_TRUE(started.ok()) << started.error().full_text();
    ASSERT_TRUE(wait_until([&] { return std::filesystem::exists(out); }));
    // The two arguments are "--restart-after" and this process's pid. "unset" shows the engine
    // variable set before the call was not passed on to the new program.
    EXPECT_EQ(read_file(out), "2 --restart-after " + std::to_string(::getpid()) + " engine=unset\n");
}

TEST(RestartIntoNewVersion, AMissingProgramIsTheSystemsError) {
    TempDir dir;
    auto started = app::start_new_version(dir.path / "gone");
    ASSERT_FALSE(started.ok());
    // The error message is the system's own text for a missing file.
    EXPECT_EQ(started.error().message, "No such file or directory");
}

}  // namespace
