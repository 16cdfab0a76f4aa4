// Replays a fuzz target's seeds and kept inputs (fuzz/corpus/<target> and
// fuzz/regressions/<target>) through its function in a GoogleTest test, so
// a reader fault once found stays fixed without clang or libFuzzer. The
// including test defines PV_FUZZ_DIR.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Every input of a target, from both folders; sorted so failures repeat.
inline std::vector<std::filesystem::path> inputs_of(const std::string& target) {
    std::vector<std::filesystem::path> out;
    for (const char* folder : {"corpus", "regressions"}) {
        const std::filesystem::path dir = std::filesystem::path(PV_FUZZ_DIR) / folder / target;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(dir, ec))
            if (entry.is_regular_file()) out.push_back(entry.path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

inline std::string bytes_of(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void replay(const std::string& target, std::string (*fn)(std::string_view)) {
    const std::vector<std::filesystem::path> inputs = inputs_of(target);
    EXPECT_FALSE(inputs.empty()) << "no seeds for " << target;
    for (const std::filesystem::path& input : inputs) {
        SCOPED_TRACE(input.string());
        EXPECT_EQ(fn(bytes_of(input)), "");
    }
}

}  // namespace fuzz
