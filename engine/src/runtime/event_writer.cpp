/*
 * Writes engine events to standard output and log lines to standard error. Each stream has its own
 * function-local mutex, so a whole line goes out in one locked write. Each line is fully built
 * before its lock is taken, so the lock covers only the write itself.
 */
#include "runtime/event_writer.h"

#include <unistd.h>

#include <cstdio>

#include "common/write_all.h"

namespace runtime {

namespace {

std::mutex& stderr_mutex() {
    static std::mutex m;
    return m;
}

}  // namespace

std::mutex& stdout_mutex() {
    static std::mutex m;
    return m;
}

void write_event(const EngineEvent& event) {
    std::string line = pv::json::compact(event);
    line += '\n';
    // stdout_mutex is exported so that other writers to standard output take this same lock.
    std::lock_guard lock(stdout_mutex());
    // Anything buffered in stdio goes first, so the line stays whole and in order.
    std::fflush(stdout);
    (void)pv::write_all(STDOUT_FILENO, line);
}

std::string log_time_text(std::timespec ts) {
    std::tm tm{};
    if (!gmtime_r(&ts.tv_sec, &tm)) return "";
    int year = tm.tm_year + 1900;
    // Only four-digit years keep the fixed-width form; any other year gives an empty string.
    if (year < 0 || year > 9999) return "";
    char buf[64];
    int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", year, tm.tm_mon + 1, tm.tm_mday,
                          tm.tm_hour, tm.tm_min, tm.tm_sec);
    std::string out(buf, static_cast<std::size_t>(n));
    // Nine digits are printed and the trailing zeros cut: 500000000 ns prints .500000000 and
    // becomes .5.
    if (ts.tv_nsec != 0) {
        std::snprintf(buf, sizeof buf, ".%09ld", static_cast<long>(ts.tv_nsec));
        std::string frac(buf);
        while (frac.back() == '0') frac.pop_back();
        out += frac;
    }
    out += 'Z';
    return out;
}

void log_text(std::string_view message) {
    std::timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::string line = log_time_text(ts);
    line += ' ';
    line += message;
    line += '\n';
    std::lock_guard lock(stderr_mutex());
    (void)pv::write_all(STDERR_FILENO, line);
}

void write_stderr_line(std::string_view text) {
    std::string line(text);
    line += '\n';
    std::lock_guard lock(stderr_mutex());
    (void)pv::write_all(STDERR_FILENO, line);
}

}  // namespace runtime
