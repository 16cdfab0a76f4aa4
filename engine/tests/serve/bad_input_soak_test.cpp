// A soak of bad input on serve's standard input: 1,000 random and mutated
// lines (well-formed UTF-8 each: a line that is not ends the input by
// design), with a request that must be answered after every ten. Each bad
// line gets exactly its one stderr report, in order, and serve keeps
// answering. PV_SOAK_SEED repeats a run (the seed is printed).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <random>
#include <sstream>

#include "common/json/reader.h"
#include "common/utf8.h"
#include "model/request.h"
#include "support/live_process.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_support::LiveProcess;

constexpr auto kSoon = 10s;           // generous: the suite runs in parallel
constexpr int kBadLines = 1000;       // lines that must each be reported
constexpr int kBadPerAnswer = 10;     // bad lines between two answered requests
constexpr std::size_t kMaxLen = 600;  // bytes of a random line at most

// Valid request lines to mutate: the request reader's fuzz seeds.
std::vector<std::string> valid_lines() {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(fs::path(PV_FUZZ_DIR) / "corpus" / "request_line", ec)) {
        std::ifstream in(entry.path(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        std::string line = text.str();
        if (line.find('\n') == std::string::npos && model::Request::from_line(line).ok()) out.push_back(line);
    }
    std::sort(out.begin(), out.end());
    return out;
}

class LineMaker {
public:
    LineMaker(unsigned seed, std::vector<std::string> valid) : rng_(seed), valid_(std::move(valid)) {}

    // The next bad line: well-formed UTF-8, no line feed, and no request.
    std::string next_bad() {
        for (;;) {
            std::string line = pick(3) == 0 ? random_line() : mutated_line();
            if (line.find('\n') != std::string::npos || !pv::json::valid_utf8(line)) continue;
            if (model::Request::from_line(stripped(line)).ok()) continue;
            return line;
        }
    }

    // The line as serve reads it: one carriage return before the line feed goes.
    static std::string_view stripped(std::string_view line) {
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return line;
    }

private:
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_); }

    // Characters of any kind: JSON's own, ASCII, controls and wider code points.
    std::string random_line() {
        static const char* const kPieces[] = {"{",     "}",  "[",        "]",         "\"",   ":",
                                              ",",     "\\", "\"type\"", "\"reply\"", "null", "true",
                                              "1e999", "-0", " ",        "\t",        "\r",   "\\u0000"};
        std::string line;
        const std::size_t len = pick(kMaxLen);
        while (line.size() < len) {
            switch (pick(4)) {
                case 0: line += kPieces[pick(std::size(kPieces))]; break;
                case 1: line += static_cast<char>(0x20 + pick(0x5f)); break;
                case 2: line += static_cast<char>(pick(0x20)); break;
                default: pv::append_utf8(line, static_cast<char32_t>(0x80 + pick(0x10000))); break;
            }
        }
        return line;
    }

    // A valid line changed a little: bytes flipped, cut, doubled or put in.
    std::string mutated_line() {
        std::string line = valid_[pick(valid_.size())];
        for (std::size_t edits = 1 + pick(4); edits > 0 && !line.empty(); --edits) {
            const std::size_t at = pick(line.size());
            switch (pick(5)) {
                case 0: line[at] = static_cast<char>(line[at] ^ (1u << pick(7))); break;
                case 1: line.erase(at, 1 + pick(8)); break;
                case 2: line.insert(at, line.substr(pick(line.size()), 1 + pick(16))); break;
                case 3: line.insert(at, 1, "{}[]\",:0 "[pick(9)]); break;
                default: line.resize(at); break;
            }
        }
        return line;
    }

    std::mt19937 rng_;
    std::vector<std::string> valid_;
};

bool is_report(const std::string& line) { return line.rfind("pyrvane-engine: ", 0) == 0; }

TEST(BadInputSoak, EveryBadLineReportedOnceAndServeKeepsAnswering) {
    const char* seed_text = std::getenv("PV_SOAK_SEED");
    const unsigned seed = seed_text ? static_cast<unsigned>(std::strtoul(seed_text, nullptr, 10))
                                    : static_cast<unsigned>(std::random_device{}());
    std::printf("bad-input soak: PV_SOAK_SEED=%u\n", seed);
    const std::vector<std::string> valid = valid_lines();
    ASSERT_GT(valid.size(), 20u);
    LineMaker maker(seed, valid);

    testing_support::TempDir tmp;
    fs::create_directories(tmp.path() / "local");
    fs::create_directories(tmp.path() / "home");
    LiveProcess p(testing_support::engine_argv({"serve"}), {"LOCALAPPDATA=" + (tmp.path() / "local").string(),
                                                            "APPDATA=" + (tmp.path() / "roaming").string(),
                                                            "USERPROFILE=" + (tmp.path() / "home").string()});
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.read_line(LiveProcess::out, kSoon).has_value());  // hello

    for (int sent = 0, round = 0; sent < kBadLines; ++round) {
        std::vector<std::string> bad;
        std::string input;
        for (int i = 0; i < kBadPerAnswer && sent < kBadLines; ++i, ++sent) {
            bad.push_back(maker.next_bad());
            input += bad.back() + "\n";
        }
        const std::string id = "soak-" + std::to_string(round);
        input += R"({"type":"history","requestId":")" + id +
                 R"(","agentId":"ghost"})"
                 "\n";
        ASSERT_TRUE(p.write(input));
        for (const std::string& line : bad) {
            SCOPED_TRACE(nlohmann::json(line).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            auto report = p.read_line_where(LiveProcess::err, kSoon, is_report);
            ASSERT_TRUE(report.has_value()) << "no report";
            auto error = model::Request::from_line(LineMaker::stripped(line));
            ASSERT_FALSE(error.ok());
            EXPECT_EQ(*report, "pyrvane-engine: bad request (" + error.error().full_text() + ")");
        }
        auto answer = p.read_line_where(LiveProcess::out, kSoon, [&](const std::string& l) {
            return l.find(R"("requestId":")" + id + "\"") != std::string::npos;
        });
        ASSERT_TRUE(answer.has_value()) << "no answer to " << id;
        EXPECT_NE(answer->find(R"("type":"historyResult")"), std::string::npos) << *answer;
    }
    ASSERT_TRUE(p.write("{\"type\":\"shutdown\"}\n"));
    EXPECT_EQ(p.wait_exit(kSoon), 0);
    // Nothing more was reported than the bad lines.
    for (const std::string& rest : [&] {
             std::vector<std::string> lines;
             std::istringstream text(p.read_rest(LiveProcess::err, kSoon));
             for (std::string l; std::getline(text, l);) lines.push_back(l);
             return lines;
         }())
        EXPECT_FALSE(is_report(rest)) << rest;
}

}  // namespace
