#include "report/gather_logs.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <optional>

#include "common/folders.h"
#include "common/utf8.h"
#include "common/whole_file.h"
#include "platform/support.h"
#include "report/redact.h"
#include "report/system_name.h"
#include "report/text.h"
#include "runtime/event_writer.h"
#include "version.h"

namespace report {

namespace fs = std::filesystem;

namespace {

void header(std::string& out, const ReportParts& parts, const ReportPlace& place) {
    out += "Vesmark Pyrvane problem report " + parts.code + "\n";
    out += runtime::log_time_text(place.now) + "\n";
    out += "App: " + parts.app + " " + parts.app_version + "\n";
    out += "Engine: " + std::string(kEngineVersion) + "\n";
    out += "System: " + place.system + " (x86_64)\n";
}

void folder_listing(std::string& out, const fs::path& support) {
    out += "\n== Pyrvane's folder (" + pv::utf8_lossy(support.string()) + ") ==\n";
    std::error_code ec;
    for (fs::directory_iterator it(support, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
        out += pv::utf8_lossy(it->path().filename().string()) + "  ";
        struct stat st {};
        if (::lstat(it->path().c_str(), &st) != 0)
            out += "0 bytes\n";
        else if (S_ISDIR(st.st_mode))
            out += "folder\n";
        else
            out += std::to_string(st.st_size) + " bytes\n";
    }
}

// Why a log that is there is not copied in, or nothing when it may be read.
// Only a regular file is read, never what a link names: a log that is a link
// could bring another file's text into the report.
std::optional<std::string> left_out(const fs::path& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
    if (S_ISLNK(st.st_mode)) return "left out: it is a link, not the log itself";
    if (!S_ISREG(st.st_mode)) return "left out: it is not a regular file";
    return std::nullopt;
}

void logs(std::string& out, const fs::path& support) {
    for (std::string_view name : kLogFiles) {
        const fs::path path = support / name;
        const std::string title = "\n== " + pv::utf8_lossy(path.string()) + " (";
        if (auto why = left_out(path)) {
            out += title + *why + ") ==\n";
            continue;
        }
        // Only the tail is read: a long log costs no more than its last bytes.
        auto tail = pv::read_file_tail(path, kLogTail, pv::Links::refuse);
        if (!tail.ok()) {
            // A missing log is no news; any other failure is named.
            if (tail.error().sys_errno != ENOENT)
                out += title + "left out: " + tail.error().full_text() + ") ==\n";
            continue;
        }
        const std::uint64_t n = tail->size;
        const bool cut = n > kLogTail;
        out += title + std::to_string(n) + " bytes" +
               (cut ? ", last " + std::to_string(kLogTail) + " bytes" : std::string()) + ") ==\n";
        out += pv::utf8_lossy(tail->bytes);
        out += "\n";
        if (out.size() > kReportLimit) break;
    }
}

}  // namespace

ReportPlace this_place() {
    ReportPlace place;
    place.support = platform::support_dir();
    place.home = pv::utf8_lossy(pv::user_folders().profile.string());
    place.system = system_name();
    ::clock_gettime(CLOCK_REALTIME, &place.now);
    if (place.now.tv_sec < 0) place.now = {};
    return place;
}

std::string assemble(const ReportParts& parts, const ReportPlace& place) {
    // Room for everything up front: the logs are copied in once, not again
    // each time the text outgrows its buffer.
    std::size_t room = parts.details.size() + parts.agents_text.size() + 64 * 1024;
    for (std::string_view name : kLogFiles) {
        std::error_code ec;
        const auto size = fs::file_size(place.support / name, ec);
        if (!ec) room += std::min<std::uintmax_t>(size, kLogTail) + 1024;
    }
    std::string out;
    out.reserve(std::min(room, 2 * kReportLimit + parts.agents_text.size()));
    header(out, parts, place);
    out += "\n== From the app ==\n";
    out += trim_white(parts.details);
    out += "\n";
    folder_listing(out, place.support);
    out += parts.agents_text;
    logs(out, place.support);
    return out;
}

std::string gather_logs(const ReportParts& parts, const ReportPlace& place) {
    return redact(assemble(parts, place), place.home);
}

std::string gather_logs(const ReportParts& parts) { return gather_logs(parts, this_place()); }

}  // namespace report
