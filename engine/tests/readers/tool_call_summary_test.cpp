// One-line tool call summaries: structured inputs by their detail keys, JSON
// text inputs parsed first, raw inputs by their command marker or tool names.
#include "readers/tool_call_summary.h"

#include <gtest/gtest.h>

#include "common/json/reader.h"

namespace {

struct Row {
    const char* name;
    const char* tool;
    std::string input;  // the call's input as JSON
    std::string summary;
};

TEST(ToolCallSummary, Table) {
    const std::string long_cmd(130, 'c');
    const Row rows[] = {
        // Structured inputs: the first detail key that holds a text or array.
        {"summary-1.1 description before command", "Bash",
         R"j({"command":"npm test","description":"Run the tests"})j", "Bash \u00b7 Run the tests"},
        {"summary-1.2 a file path", "Read", R"j({"file_path":"/src/a.cpp","limit":5})j",
         "Read \u00b7 /src/a.cpp"},
        {"summary-1.3 only the first line", "Bash", R"j({"command":"cd x\r\nmake"})j", "Bash \u00b7 cd x"},
        {"summary-1.4 clipped to 120", "Grep", ("{\"pattern\":\"" + long_cmd + "\"}"),
         "Grep \u00b7 " + std::string(120, 'c') + "\u2026"},
        {"summary-1.5 an array of words", "shell", R"j({"command":["bash","-lc",7,"ls"]})j",
         "shell \u00b7 bash -lc ls"},
        {"summary-1.6 other kinds passed over", "Web", R"j({"description":5,"url":"https://x.test"})j",
         "Web \u00b7 https://x.test"},
        {"summary-1.7 an empty detail", "Task", R"j({"prompt":"  "})j", "Task \u00b7 "},
        {"summary-1.8 no detail key", "TodoWrite", R"j({"todos":[]})j", "TodoWrite"},
        {"summary-1.9 not an object", "Odd", "[1,2]", "Odd"},
        {"summary-1.10 null input", "Odd", "null", "Odd"},
        // JSON text: parsed, then read as structured.
        {"summary-2.1 function call arguments with cmd", "exec_command",
         R"j("{\"cmd\":\"git status\\ngit diff\",\"workdir\":\"/w\"}")j", "exec_command \u00b7 git status"},
        {"summary-2.2 command as a list", "shell", R"j("{\"command\":[\"rg\",\"-n\",\"todo\"]}")j",
         "shell \u00b7 rg -n todo"},
        {"summary-2.3 JSON text that is a string", "t", R"j("\"just text\"")j", "t"},
        // Raw text inputs.
        {"summary-3.1 marker with a quoted command", "apply",
         R"j("run {cmd:\"npm run \\\"build\\\"\\nnow\", more:\"x\"}")j", "Run \u00b7 npm run \"build\" now"},
        {"summary-3.2 command cut off at the end", "apply", R"j("cmd:\"ls -la")j", "Run \u00b7 ls -la"},
        {"summary-3.3 only write_stdin", "custom", R"j("call tools.write_stdin(x)")j", "custom"},
        {"summary-3.4 two tools with underscores", "custom",
         R"j("tools.read_file(a); tools.write_stdin(); tools.list_dir_all(b)")j", "read file, list dir all"},
        {"summary-3.5 Unicode letters count", "custom", R"j("tools.größe_prüfen()")j", "größe prüfen"},
        {"summary-3.6 no names", "custom", R"j("plain words tools. (")j", "custom"},
        {"summary-3.7 a command longer than 120", "apply", ("\"cmd:\\\"" + long_cmd + "\\\"\""),
         "Run \u00b7 " + std::string(120, 'c') + "\u2026"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto v = pv::json::parse(row.input);
        ASSERT_TRUE(v.ok()) << v.error().message;
        EXPECT_EQ(readers::tool_call_summary(row.tool, *v), row.summary);
    }
}

}  // namespace
