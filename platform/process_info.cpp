/*
 * Builds a ProcessInfo from a reader's stat row and executable link. The terminal, start and
 * groups come from the row, and the path, as lossy UTF-8, and its last component come from the
 * link. No row means no result; no link leaves path and name empty.
 */
#include "platform/process_info.h"

#include "common/utf8.h"

namespace platform {

std::optional<ProcessInfo> process_info(std::uint32_t pid) {
    ProcfsReader reader;
    return process_info(reader, pid);
}

std::optional<ProcessInfo> process_info(ProcReader& reader, std::uint32_t pid) {
    std::optional<ProcRow> row = reader.row(pid);
    if (!row) return std::nullopt;
    ProcessInfo info;
    info.tty = std::move(row->tty);
    info.start = row->start;
    info.pgrp = row->pgrp;
    info.fg_pgrp = row->fg_pgrp;
    if (std::optional<std::filesystem::path> exe = reader.exe(pid)) {
        info.path = pv::utf8_lossy(exe->string());
        std::size_t slash = info.path->rfind('/');
        info.name = slash == std::string::npos ? *info.path : info.path->substr(slash + 1);
    }
    return info;
}

}  // namespace platform
