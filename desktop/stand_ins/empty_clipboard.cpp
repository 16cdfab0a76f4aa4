// The clipboard of a build without the X11 clipboard reader: always empty,
// so a paste adds nothing. CMake drops this file once src/os/clipboard.cpp
// exists.
#include "os/clipboard.h"

namespace os {

ClipboardOffer read_clipboard_for_paste() { return {}; }

}  // namespace os
