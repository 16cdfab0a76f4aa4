// The computer's offset from UTC through TZ and the system's tzdata.
#include "os/local_offset.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using namespace std::chrono;

// Sets TZ for one test and puts the old value back.
class ScopedTz {
public:
    explicit ScopedTz(const char* value) {
        if (const char* old = std::getenv("TZ")) old_ = old;
        ::setenv("TZ", value, 1);
    }
    ~ScopedTz() {
        if (old_)
            ::setenv("TZ", old_->c_str(), 1);
        else
            ::unsetenv("TZ");
    }

private:
    std::optional<std::string> old_;
};

sys_seconds at(int year, unsigned month, unsigned day) {
    return sys_days(
        year_month_day(std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)));
}

TEST(LocalUtcOffset, Rows) {
    struct Row {
        const char* tz;
        sys_seconds at;
        int want;
    };
    const Row rows[] = {
        {"Europe/Berlin", at(2026, 1, 15), 3600},   // standard time
        {"Europe/Berlin", at(2026, 7, 15), 7200},   // daylight saving time
        {":Europe/Berlin", at(2026, 7, 15), 7200},  // the POSIX colon form
        {"America/New_York", at(2026, 1, 15), -18000},
        {"Asia/Kolkata", at(2026, 7, 15), 19800},  // no daylight rules
        {"UTC", at(2026, 7, 15), 0},
        {"Nowhere/Special", at(2026, 7, 15), 0},  // unknown: 0
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.tz);
        ScopedTz tz(row.tz);
        EXPECT_EQ(os::local_utc_offset(system_clock::time_point(row.at)), row.want);
    }
}

}  // namespace
