// Reading the clipboard for a paste: the X11 CLIPBOARD selection, asked on a
// connection of its own (the window toolkit only reads text, and only on the
// UI thread).
//
// Threads: any thread; each call opens and closes its own connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace os {

// What the clipboard offers, read in the order a paste needs it. Reading
// stops at the first of the three that is there, so the later members stay
// empty then. A fetch that fails, or runs past its deadline, counts as that
// content being absent.
struct ClipboardOffer {
    // Copied files: the file:// entries of "text/uri-list", percent-decoded,
    // in order; other addresses are skipped.
    std::vector<std::filesystem::path> files;
    // Text ("UTF8_STRING", else "text/plain"), when no file was copied.
    std::string text;
    // A picture's encoded bytes ("image/png" first, else another image type
    // the picture decoder reads), when neither files nor text were copied.
    std::optional<std::vector<std::uint8_t>> picture;
};

// Asks the owner of CLIPBOARD for its targets, then fetches what a paste
// takes (following INCR transfers, at most 2 seconds a fetch). No display, no
// owner or a failed fetch give an empty offer.
ClipboardOffer read_clipboard_for_paste();

}  // namespace os
