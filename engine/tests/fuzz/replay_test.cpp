// The fuzz targets' seeds and kept inputs (fuzz/corpus/<target> and
// fuzz/regressions/<target>) replayed through the same target functions, so
// a reader fault once found stays fixed without clang or libFuzzer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "fuzz/target.h"

namespace {

namespace fs = std::filesystem;

// Every input of a target, from both folders; sorted so failures repeat.
std::vector<fs::path> inputs_of(const std::string& target) {
    std::vector<fs::path> out;
    for (const char* folder : {"corpus", "regressions"}) {
        const fs::path dir = fs::path(PV_FUZZ_DIR) / folder / target;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(dir, ec))
            if (entry.is_regular_file()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string bytes_of(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void replay(const std::string& target, std::string (*fn)(std::string_view)) {
    const std::vector<fs::path> inputs = inputs_of(target);
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << target;
    for (const fs::path& input : inputs) {
        SCOPED_TRACE(input.string());
        EXPECT_EQ(fn(bytes_of(input)), "");
    }
}

TEST(FuzzReplay, RequestLine) { replay("request_line", fuzz::request_line); }
TEST(FuzzReplay, CardPipeLine) { replay("card_pipe_line", fuzz::card_pipe_line); }
TEST(FuzzReplay, ClaudeHook) { replay("claude_hook", fuzz::claude_hook); }
TEST(FuzzReplay, CodexHook) { replay("codex_hook", fuzz::codex_hook); }
TEST(FuzzReplay, McpLine) { replay("mcp_line", fuzz::mcp_line); }
TEST(FuzzReplay, Transcripts) { replay("transcripts", fuzz::transcripts); }

}  // namespace
