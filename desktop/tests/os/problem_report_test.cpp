/*
 * Runs send_problem_report against shell scripts installed as the engine through PYRVANE_ENGINE.
 * The report text reaches the script on standard input. The outcome is the JSON object on the
 * script's last output line, and when that is missing the call fails with a fixed message. Each
 * use_engine writes a new numbered script, so a test can swap engines without overwriting one it
 * already used. TearDown unsets the variable afterwards.
 */
#include "os/problem_report.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "common/json/writer.h"
#include "support/programs.h"

namespace {

using desktop_test::read_file;
using desktop_test::TempDir;
using desktop_test::write_script;

class ReportTest : public ::testing::Test {
protected:
    void TearDown() override { ::unsetenv("PYRVANE_ENGINE"); }
    void use_engine(const std::string& body) {
        auto path = write_script(dir.path / ("engine" + std::to_string(scripts++)), body);
        ::setenv("PYRVANE_ENGINE", path.c_str(), 1);
    }
    TempDir dir;
    int scripts = 0;
};

TEST_F(ReportTest, ReadsTheLastLineOnly) {
    struct Case {
        const char* script;
        const char* outcome;  // compact JSON; empty: the failure
    };
    // Only a JSON last line counts. Carriage returns, surrounding spaces, a missing final newline
    // and junk on earlier lines are all tolerated. No output, an exit code of 3, or a blank last
    // line after the JSON all fail.
    const Case cases[] = {
        {"cat >/dev/null; echo progress; echo '{\"sent\":true,\"code\":\"AB12\"}'",
         R"({"code":"AB12","sent":true})"},
        {"cat >/dev/null; printf 'x\\r\\n{\"sent\":false}\\r\\n'", R"({"sent":false})"},
        {"cat >/dev/null; printf '\\377\\376 bad\\n  {\"sent\":true}  '", R"({"sent":true})"},
        {"cat >/dev/null", ""},
        {"cat >/dev/null; echo '{\"sent\":true}'; echo done; exit 3", ""},
        {"cat >/dev/null; echo '{\"sent\":true}'; echo; exit 0", ""},
    };
    for (const auto& c : cases) {
        use_engine(c.script);
        auto r = os::send_problem_report("diag", std::nullopt);
        // An empty outcome string marks a case that must fail.
        if (*c.outcome == '\0') {
            ASSERT_FALSE(r.ok()) << c.script;
            EXPECT_EQ(r.error().message, "Pyrvane's engine didn't say how sending the logs went");
        } else {
            ASSERT_TRUE(r.ok()) << c.script << ": " << r.error().full_text();
            EXPECT_EQ(pv::json::compact(pv::json::to_sorted(*r)), c.outcome);
        }
    }
}

TEST_F(ReportTest, CommandLineInputAndToken) {
    std::string d = dir.path.string();
    // The script records its arguments and its input into files. It then echoes
    // PYRVANE_REPORT_TOKEN, or "absent" when that variable is unset.
    use_engine("echo \"$@\" > '" + d + "/argv'\ncat > '" + d + "/input'\n" +
               "echo \"{\\\"token\\\":\\\"${PYRVANE_REPORT_TOKEN-absent}\\\"}\"\n");
    auto without = os::send_problem_report("line one\nline two\n", std::nullopt);
    ASSERT_TRUE(without.ok()) << without.error().full_text();
    EXPECT_EQ(without->find("token")->as_string(), "absent");
    EXPECT_EQ(read_file(dir.path / "argv"), "report --app linux --app-version 0.6.16\n");
    EXPECT_EQ(read_file(dir.path / "input"), "line one\nline two\n");
    auto with = os::send_problem_report("", std::string("s3cret"));
    ASSERT_TRUE(with.ok());
    EXPECT_EQ(with->find("token")->as_string(), "s3cret");
}

TEST_F(ReportTest, AnEngineThatPrintsMuchBeforeReadingDoesNotDeadlock) {
    // The script prints about 1 MB before reading any of the 1 MiB report. The caller must
    // therefore drain output while it writes input, or both sides would block.
    use_engine("head -c 1000000 /dev/zero | tr '\\0' x; echo; cat >/dev/null; echo '{\"sent\":true}'");
    auto r = os::send_problem_report(std::string(1 << 20, 'd'), std::nullopt);
    ASSERT_TRUE(r.ok()) << r.error().full_text();
    EXPECT_TRUE(r->find("sent")->as_bool());
}

TEST_F(ReportTest, AnEngineStillRunningAtTheLimitIsEnded) {
    use_engine("echo '{\"sent\":true}'; exec sleep 600");
    // The script prints the JSON but then keeps running past the 500 ms limit. The call gives up,
    // ends the script and reports the limit as the cause.
    auto r = os::send_problem_report("diag", std::nullopt, std::chrono::milliseconds(500));
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, "Pyrvane's engine didn't say how sending the logs went");
    EXPECT_EQ(r.error().causes, std::vector<std::string>{"gave up after 0.5 s"});
}

}  // namespace
