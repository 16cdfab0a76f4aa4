// Clearing out old screenshots (Point & Ask selections, captures, attached
// images) from the local product folder's screenshots folder.
//
// Threads: start-up runs it once on a short-lived thread of its own while
// new screenshots may be written; it only deletes week-old files.
#pragma once

#include <chrono>
#include <filesystem>

namespace os {

// How old a screenshot may get.
inline constexpr std::chrono::seconds kScreenshotKeep{604800};  // seven days

// Deletes each plain file directly in `folder` whose extension is exactly
// ".png" (lower case) and whose last write is strictly earlier than
// now - 7 days. Folders, links and other files stay; a folder that cannot be
// listed, an entry that cannot be read and a failed deletion are passed over.
// Reports nothing.
void prune_screenshots(const std::filesystem::path& folder, std::filesystem::file_time_type now);

// The same for the local product folder's "screenshots", now.
void prune_screenshots();

}  // namespace os
