// Reading the clipboard for a paste: the X11 CLIPBOARD selection, asked on a
// connection of its own (the window toolkit only reads text, and only on the
// UI thread).
//
// Threads: any thread; each call opens and closes its own connection.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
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
// owner or a failed fetch give an empty offer. `display` names the X display
// (empty: $DISPLAY).
ClipboardOffer read_clipboard_for_paste(const std::string& display = {});

// The paste order over the targets an owner offers: the files of
// "text/uri-list", else the first non-empty text of "UTF8_STRING",
// "text/plain;charset=utf-8" and "text/plain", else the first picture among
// "image/png", "image/jpeg", "image/webp", "image/gif" and "image/bmp".
// `fetch` gives a target's data, or none when the fetch failed; only the
// targets offered are fetched, and none after the first that is taken.
// `host` is this computer's name, for the file list.
using ClipboardFetch = std::function<std::optional<std::string>(const std::string& target)>;
ClipboardOffer offer_in_paste_order(const std::vector<std::string>& targets, const ClipboardFetch& fetch,
                                    std::string_view host = {});

// The local files of a "text/uri-list": the file:// entries (also
// "file://localhost/...", "file://<host>/..." for this computer's `host`,
// and "file:/..."), percent-decoded, in order. Comment lines, other
// addresses, other hosts and entries that do not decode to an absolute path
// are skipped; lines may end in CRLF or LF.
std::vector<std::filesystem::path> files_of_uri_list(std::string_view list, std::string_view host = {});

}  // namespace os
