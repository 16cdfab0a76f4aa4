// The whole report text: header, sections in order, the logs' ends with their
// titles, the limits, and the privacy pass over everything.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "report/gather_logs.h"
#include "report/redact.h"
#include "report/system_name.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempDir;

void write(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

struct Place {
    TempDir dir;
    report::ReportPlace place;
    Place() {
        place.support = dir.path() / "support";
        place.home = "/nowhere/zed";
        place.system = "Debian GNU/Linux 12 (bookworm)";
        place.now = {1'700'000'000, 500'000'000};
        fs::create_directories(place.support);
    }
};

const report::ReportParts kParts{"PYR-0123ABCD", "linux", "1.0", "  the app's part \n", "\n== Agents ==\n"};

TEST(ReportGather, HeaderAndSectionsInOrder) {
    Place p;
    write(p.place.support / "logs/engine.log", "engine line");
    const std::string text = report::gather_logs(kParts, p.place);
    const std::string s = p.place.support.string();
    EXPECT_EQ(text,
              "Vesmark Pyrvane problem report PYR-0123ABCD\n"
              "2023-11-14T22:13:20.5Z\n"
              "App: linux 1.0\n"
              "Engine: 0.6.16\n"
              "System: Debian GNU/Linux 12 (bookworm) (x86_64)\n"
              "\n== From the app ==\nthe app's part\n"
              "\n== Pyrvane's folder (" +
                  s +
                  ") ==\nlogs  folder\n"
                  "\n== Agents ==\n"
                  "\n== " +
                  s + "/logs/engine.log (11 bytes) ==\nengine line\n");
}

TEST(ReportGather, NoWordsGiveTwoBlanks) {
    Place p;
    const std::string text = report::assemble({"PYR-0", "", "", "", ""}, p.place);
    EXPECT_NE(text.find("\nApp:  \n"), std::string::npos);
}

TEST(ReportGather, FolderEntries) {
    Place p;
    write(p.place.support / "a.json", "12345");
    fs::create_symlink("/nonexistent/target", p.place.support / "link");
    const std::string text = report::assemble(kParts, p.place);
    EXPECT_NE(text.find("\na.json  5 bytes\n"), std::string::npos);
    EXPECT_NE(text.find("\nlink  19 bytes\n"), std::string::npos)
        << "a link counts as a file of its own size";
}

struct LogRow {
    const char* name;
    std::size_t size;
    std::string title_tail;  // after the path
    std::size_t kept;
};

TEST(ReportGather, LogSizes) {
    static const LogRow kRows[] = {
        {"exactly 1,000,000 bytes", 1'000'000, " (1000000 bytes) ==\n", 1'000'000},
        {"1,000,001 bytes", 1'000'001, " (1000001 bytes, last 1000000 bytes) ==\n", 1'000'000},
        {"empty", 0, " (0 bytes) ==\n", 0},
    };
    for (const LogRow& row : kRows) {
        SCOPED_TRACE(row.name);
        Place p;
        std::string log(row.size, 'x');
        if (!log.empty()) log[0] = 'F';  // the first byte, dropped when over the limit
        write(p.place.support / "logs/app.log", log);
        const std::string text = report::assemble(kParts, p.place);
        const std::string title = "\n== " + (p.place.support / "logs/app.log").string() + row.title_tail;
        const auto at = text.find(title);
        ASSERT_NE(at, std::string::npos);
        const std::string body = text.substr(at + title.size());
        EXPECT_EQ(body.size(), row.kept + 1);
        EXPECT_EQ(body.find('F') != std::string::npos, row.size == row.kept && row.size > 0);
    }
}

// A pipe nobody writes to and a device are skipped without blocking; a 1 GiB
// log costs its last 1,000,000 bytes only.
TEST(ReportGather, HostileLogs) {
    constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
    constexpr long kFlatMemoryKiB = 64 * 1024;
    Place p;
    const fs::path s = p.place.support;
    write(s / "logs/app.log", "app line");
    ASSERT_EQ(::mkfifo((s / "logs/engine.log").c_str(), 0600), 0);
    fs::create_symlink("/dev/zero", s / "logs/engine-previous.log");
    write(s / "vesmark-bus.log", "");
    fs::resize_file(s / "vesmark-bus.log", kGiB);
    std::ofstream(s / "vesmark-bus.log", std::ios::binary | std::ios::in).seekp(kGiB - 5) << "tail\n";

    auto max_rss = [] {
        rusage ru{};
        ::getrusage(RUSAGE_SELF, &ru);
        return ru.ru_maxrss;
    };
    const long before = max_rss();
    auto done = std::async(std::launch::async, [&] { return report::assemble(kParts, p.place); });
    if (done.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        ADD_FAILURE() << "the report blocked on a log";
        std::abort();  // a thread stuck in open() cannot be joined
    }
    const std::string text = done.get();
    EXPECT_LT(max_rss() - before, kFlatMemoryKiB);
    EXPECT_NE(text.find("\n== " + (s / "logs/app.log").string() + " (8 bytes) ==\napp line\n"),
              std::string::npos);
    // Left out, and said so: a pipe and a link are not read.
    EXPECT_NE(
        text.find("\n== " + (s / "logs/engine.log").string() + " (left out: it is not a regular file) ==\n"),
        std::string::npos);
    EXPECT_NE(text.find("\n== " + (s / "logs/engine-previous.log").string() +
                        " (left out: it is a link, not the log itself) ==\n"),
              std::string::npos);
    const std::string bus =
        "\n== " + (s / "vesmark-bus.log").string() + " (1073741824 bytes, last 1000000 bytes) ==\n";
    const auto at = text.find(bus);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(text.substr(at + bus.size() + 1'000'000 - 5, 6), "tail\n\n");
}

// A log that is a link to another file brings none of that file's text.
TEST(ReportGather, ALogThatIsALinkIsNotFollowed) {
    Place p;
    const fs::path s = p.place.support;
    write(s / "outside.txt", "the outside file's secret text");
    write(s / "logs/app.log", "app line");
    fs::create_symlink(s / "outside.txt", s / "logs/engine.log");
    const std::string text = report::assemble(kParts, p.place);
    EXPECT_EQ(text.find("the outside file's secret text"), std::string::npos);
    EXPECT_NE(text.find("\n== " + (s / "logs/engine.log").string() +
                        " (left out: it is a link, not the log itself) ==\n"),
              std::string::npos);
}

TEST(ReportGather, MissingLogIsSkippedAndOrderKept) {
    Place p;
    for (std::string_view name : report::kLogFiles)
        if (name != "logs/engine-previous.log") write(p.place.support / name, std::string(name));
    const std::string text = report::assemble(kParts, p.place);
    std::size_t last = 0;
    for (std::string_view name : report::kLogFiles) {
        const auto at = text.find("\n== " + (p.place.support / name).string() + " (");
        if (name == "logs/engine-previous.log") {
            EXPECT_EQ(at, std::string::npos);
            continue;
        }
        ASSERT_NE(at, std::string::npos) << name;
        EXPECT_GT(at, last) << name;
        last = at;
    }
}

TEST(ReportGather, NoLogAfterTheLimit) {
    Place p;
    // 600,000 bytes of agents text and four logs of 1,000,000 bytes pass
    // 4,500,000 bytes: the fifth log is left out.
    report::ReportParts parts = kParts;
    parts.agents_text = "\n== Agents ==\n" + std::string(600'000, 'z') + "\n";
    for (std::string_view name : report::kLogFiles)
        write(p.place.support / name, std::string(1'000'000, 'y'));
    const std::string text = report::assemble(parts, p.place);
    EXPECT_EQ(text.find((p.place.support / "cua-driver.log").string() + " ("), std::string::npos);
    EXPECT_NE(text.find((p.place.support / "vesmark-bus.log").string() + " ("), std::string::npos);
    EXPECT_GT(text.size(), report::kReportLimit);
    const std::string cut = report::gather_logs(parts, p.place);
    EXPECT_EQ(cut.size(), report::kReportLimit + report::kCutNote.size());
    EXPECT_TRUE(cut.ends_with("\n[report cut to fit]\n"));
}

TEST(ReportGather, CutAtACharacterBoundary) {
    Place p;
    for (int i = 0; i < 4; ++i) write(p.place.support / report::kLogFiles[i], std::string(1'000'000, 'a'));
    std::string log(600'000, 'b');
    write(p.place.support / report::kLogFiles[4], log);
    const std::string plain = report::assemble(kParts, p.place);
    const std::size_t start = plain.rfind(") ==\n") + 5;  // the fifth log's first byte
    ASSERT_LT(start, report::kReportLimit);
    // "é" on bytes 4,499,999 and 4,500,000: the cut moves back one byte.
    log.replace(report::kReportLimit - 1 - start, 2, "\xC3\xA9");
    write(p.place.support / report::kLogFiles[4], log);
    const std::string text = report::assemble(kParts, p.place);
    ASSERT_EQ(text.size(), plain.size());
    ASSERT_EQ(static_cast<unsigned char>(text[report::kReportLimit]), 0xA9);
    const std::string cut = report::gather_logs(kParts, p.place);
    EXPECT_EQ(cut.size(), report::kReportLimit - 1 + report::kCutNote.size());
    EXPECT_EQ(cut.substr(0, report::kReportLimit - 1), text.substr(0, report::kReportLimit - 1));
    EXPECT_TRUE(cut.ends_with(std::string("b") + std::string(report::kCutNote)));
}

TEST(ReportGather, PrivacyPassCoversEverything) {
    Place p;
    p.place.home = p.dir.path().string();
    write(p.place.support / "logs/app.log", "token=abc " + p.dir.path().string() + "/x");
    const std::string text = report::gather_logs(kParts, p.place);
    EXPECT_EQ(text.find(p.dir.path().string()), std::string::npos);
    EXPECT_NE(text.find("== Pyrvane's folder (~/support) =="), std::string::npos);
    EXPECT_NE(text.find("\ntoken=[redacted] ~/x\n"), std::string::npos) << text;
}

TEST(ReportSystem, OsReleaseValues) {
    const std::string text =
        "NAME=\"Debian GNU/Linux\"\nVERSION_ID=\"12\"\nPRETTY_NAME='Debian 12'\nID=debian\nEMPTY=\n";
    EXPECT_EQ(report::os_release_value(text, "PRETTY_NAME"), "Debian 12");
    EXPECT_EQ(report::os_release_value(text, "VERSION_ID"), "12");
    EXPECT_EQ(report::os_release_value(text, "ID"), "debian");
    EXPECT_EQ(report::os_release_value(text, "NAME"), "Debian GNU/Linux");
    EXPECT_EQ(report::os_release_value(text, "EMPTY"), std::nullopt);
    EXPECT_EQ(report::os_release_value(text, "VERSION"), std::nullopt);
    EXPECT_TRUE(report::system_version().starts_with("linux"));
}

}  // namespace
