// Times platform::ProgramFinder::find between rebuilds (the common call): a
// search path of 12 folders, a name found in the last one and a name found
// nowhere, 20,000 lookups each; then one rebuild on its own.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "platform/program_finder.h"

namespace fs = std::filesystem;

namespace {

constexpr int kRuns = 20000;
constexpr int kFolders = 12;

}  // namespace

int main() {
    using Clock = std::chrono::steady_clock;
    std::string tmpl = (fs::temp_directory_path() / "pv-bench-finder-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) return 1;
    const fs::path root = tmpl;

    std::string path;
    // Folders join with ':' in order bin0..bin11, forming the PATH that the finder is given.
    for (int i = 0; i < kFolders; ++i) {
        fs::path folder = root / ("bin" + std::to_string(i));
        fs::create_directories(folder);
        if (!path.empty()) path += ':';
        path += folder.string();
    }
    // The tool sits only in the last folder, so a hit has to pass every earlier one.
    const fs::path tool = root / ("bin" + std::to_string(kFolders - 1)) / "tool";
    std::ofstream(tool) << "#!/bin/sh\n";
    ::chmod(tool.c_str(), 0755);
    // The printed folder count adds one for this home folder.
    fs::create_directories(root / "home/.local/bin");

    std::map<std::string, std::string> env = {{"PATH", path}, {"HOME", (root / "home").string()}};
    // The clock handed to the finder always returns this fixed moment, so time never moves on
    // between lookups.
    Clock::time_point now = Clock::now();
    platform::ProgramFinder finder({[&](const char* name) -> const char* {
                                        auto it = env.find(name);
                                        return it == env.end() ? nullptr : it->second.c_str();
                                    },
                                    [&] { return now; }});

    auto t0 = Clock::now();
    // This first call is timed apart as the one rebuild; refreshes() reports how many rebuilds
    // there were in all.
    finder.find("tool");  // the one rebuild
    double rebuild_ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();

    int found = 0;
    t0 = Clock::now();
    for (int i = 0; i < kRuns; ++i) found += finder.find("tool") ? 1 : 0;
    double hit_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kRuns;
    t0 = Clock::now();
    // Misses must add nothing, so found stays at kRuns only when every hit is found and no miss
    // is.
    for (int i = 0; i < kRuns; ++i) found += finder.find("no-such-tool") ? 1 : 0;
    double miss_us = std::chrono::duration<double, std::micro>(Clock::now() - t0).count() / kRuns;

    fs::remove_all(root);
    std::printf(
        "program finder: %d folders, %d runs, hit %.2f us/run, miss %.2f us/run, rebuild %.3f ms, "
        "%llu rebuilds, %d found\n",
        kFolders + 1, kRuns, hit_us, miss_us, rebuild_ms, static_cast<unsigned long long>(finder.refreshes()),
        found);
    return found == kRuns ? 0 : 1;
}
