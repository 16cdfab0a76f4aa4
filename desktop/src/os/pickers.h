// The folder and image pickers: the desktop's file chooser dialogs, shown by
// zenity (else kdialog) through the helper runner. They wait for the user, so
// they run on worker threads.
//
// Threads: any but the UI thread.
#pragma once

#include <string>
#include <vector>

#include "common/result.h"

namespace os {

// A folder chosen in the dialog "Choose a project folder". Errors:
// "no folder selected" when the user closes it without a choice;
// "no file chooser is installed (zenity or kdialog)";
// "the file chooser (<program>) failed" with its first error line as cause.
pv::Result<std::string> pick_folder();

// One or more files chosen in the dialog "Choose images to add", filtered to
// "Images" (png, jpg, jpeg, gif, webp). Errors: "cancelled" when the user
// closes it without a choice; else as pick_folder.
pv::Result<std::vector<std::string>> pick_images();

}  // namespace os
