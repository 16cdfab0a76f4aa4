/*
 * Supplies the standard report sinks: out appends a line feed, writes the line with one fwrite and
 * flushes, so each line is out before any later failure; err goes through the runtime's stderr
 * line writer.
 */
#include "hooks/report_lines.h"

#include <cstdio>
#include <string>

#include "runtime/event_writer.h"

namespace hooks {

ReportLines standard_lines() {
    return {
        .out =
            [](std::string_view line) {
                std::string whole(line);
                whole += '\n';
                std::fwrite(whole.data(), 1, whole.size(), stdout);
                std::fflush(stdout);
            },
        .err = [](std::string_view line) { runtime::write_stderr_line(line); },
    };
}

}  // namespace hooks
