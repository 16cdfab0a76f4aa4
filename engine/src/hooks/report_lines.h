// Where the hook-settings commands write their report: one line at a time,
// in order, so that lines printed before a failure stay printed.
#pragma once

#include <functional>
#include <string_view>

namespace hooks {

struct ReportLines {
    std::function<void(std::string_view)> out;  // a report line (standard output)
    std::function<void(std::string_view)> err;  // a warning line (standard error)
};

// Lines to the process's standard output and standard error, each flushed
// as it is written.
ReportLines standard_lines();

}  // namespace hooks
