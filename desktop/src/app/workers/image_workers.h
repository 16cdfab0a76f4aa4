// The bodies of the three workers that add pictures to the attachments: the
// paste (what the clipboard offers), the drop (files dropped on the panel)
// and the picker (files chosen in the image chooser). Each stores copies in
// the screenshots folder it is given and posts one ImagesLoaded: the copies,
// or the failure as one text (its whole chain).
//
// Threads: each body on its own worker thread.
#pragma once

#include <filesystem>
#include <vector>

#include "app/workers/workers.h"

namespace worker {

void paste_images(const Sender& sender, Backends& backends, const std::filesystem::path& screenshots);
void add_dropped_images(const Sender& sender, const std::vector<std::filesystem::path>& files,
                        const std::filesystem::path& screenshots);
void pick_and_add_images(const Sender& sender, Backends& backends, const std::filesystem::path& screenshots);

}  // namespace worker
