// Reading an X11 selection (CLIPBOARD, PRIMARY) as a requestor: a hidden
// window of our own receives each conversion in a property, which is read
// whole and deleted, large answers arriving as INCR chunks.
//
// Each conversion is stored in a property named after its target, so an
// answer that comes late for one target never lands in the fetch of another.
// A fetch has one deadline for all of it: the owner's answer and every chunk.
//
// Threads: a reader uses its connection's event queue, so one connection
// serves one reader, on one thread at a time.
#pragma once

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "platform/desktop/xcb_connection.h"

namespace platform {

// The data of one conversion as the owner sent it.
struct SelectionData {
    xcb_atom_t type = XCB_ATOM_NONE;  // its type (INCR answers: the type of the chunks)
    std::uint8_t format = 8;          // 8, 16 or 32 bits an item
    std::vector<std::uint8_t> bytes;  // all items, in this machine's order for 32-bit ones
    bool incremental = false;         // it came as INCR chunks
};

class SelectionReader {
public:
    // The most a conversion may bring; a larger answer fails.
    static constexpr std::size_t kMaxBytes = 256u << 20;

    // A reader of `selection` on `x`, which must outlive it. Its requests
    // carry the server's time of its making, so make it when the paste is
    // asked for: an owner may refuse a request older than its ownership.
    // Fails with "cannot create a window for the selection" when the hidden
    // window cannot be made, and "the X display stopped answering" when the
    // server gives no timestamp.
    static pv::Result<std::unique_ptr<SelectionReader>> open(XcbConnection& x, std::string_view selection);
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // Whether a client owns the selection now.
    bool has_owner();

    // The names of the targets the owner offers (its answer to TARGETS).
    pv::Result<std::vector<std::string>> targets(std::chrono::milliseconds deadline);

    // The owner's data for `target`, within `deadline` for the whole
    // transfer. Failures: "nobody owns the selection", "the owner refused
    // <target>", "no answer for <target> in time", "<target> did not arrive
    // whole in time" (INCR), "<target> is too large", "the X display stopped
    // answering".
    pv::Result<SelectionData> fetch(std::string_view target, std::chrono::milliseconds deadline);

private:
    SelectionReader(XcbConnection& x, xcb_window_t window, xcb_atom_t selection)
        : x_(x), window_(window), selection_(selection) {}

    XcbConnection& x_;
    xcb_window_t window_;
    xcb_atom_t selection_;
    xcb_timestamp_t time_ = XCB_CURRENT_TIME;  // when the reader was made, from the server
    xcb_atom_t incr_ = XCB_ATOM_NONE;
};

}  // namespace platform
