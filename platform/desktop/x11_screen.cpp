// [SECTION] Rectangles and monitors
// [SECTION] Pointer
// [SECTION] Pixels
#include "platform/desktop/x11_screen.h"

#include <sys/mman.h>
#include <sys/socket.h>
#include <unistd.h>
#include <xcb/randr.h>
#include <xcb/shm.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <memory>

namespace platform {

// [SECTION] Rectangles and monitors

XRect intersect(const XRect& a, const XRect& b) {
    const std::int64_t left = std::max(a.x, b.x);
    const std::int64_t top = std::max(a.y, b.y);
    const std::int64_t right = std::min(a.x + a.width, b.x + b.width);
    const std::int64_t bottom = std::min(a.y + a.height, b.y + b.height);
    if (right <= left || bottom <= top) return XRect{};
    return XRect{left, top, right - left, bottom - top};
}

namespace {

// The root window's full size with its origin at 0,0, which is the rectangle captures are clipped
// to and the monitor used when RandR lists none.
XRect whole_screen(const XcbConnection& x) {
    return XRect{0, 0, x.screen().width_in_pixels, x.screen().height_in_pixels};
}

// The extension data is cached by XCB, so only the version query goes to the server. The server's
// answer must reach 1.5 (for example 1.6 or 2.0 pass, 1.4 fails) because GetMonitors, used below,
// needs it.
bool has_randr_1_5(XcbConnection& x) {
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.get(), &xcb_randr_id);
    if (ext == nullptr || ext->present == 0) return false;
    auto* reply = xcb_randr_query_version_reply(x.get(), xcb_randr_query_version(x.get(), 1, 5), nullptr);
    if (reply == nullptr) return false;
    const bool ok = reply->major_version > 1 || (reply->major_version == 1 && reply->minor_version >= 5);
    std::free(reply);
    return ok;
}

// An empty result means no RandR 1.5, no reply, or only zero-sized monitors; x11_monitors then
// falls back to the whole screen.
std::vector<XMonitor> randr_monitors(XcbConnection& x) {
    std::vector<XMonitor> out;
    if (!has_randr_1_5(x)) return out;
    // The 1 asks the server for active monitors only.
    auto* reply =
        xcb_randr_get_monitors_reply(x.get(), xcb_randr_get_monitors(x.get(), x.root(), 1), nullptr);
    if (reply == nullptr) return out;
    for (auto it = xcb_randr_get_monitors_monitors_iterator(reply); it.rem > 0;
         xcb_randr_monitor_info_next(&it)) {
        const xcb_randr_monitor_info_t& m = *it.data;
        XMonitor mon;
        mon.area = XRect{m.x, m.y, m.width, m.height};
        mon.primary = m.primary != 0;
        // Zero-sized monitors are dropped, so nearest_monitor and the work-area step never see
        // them from here.
        if (mon.area.empty()) continue;
        // Putting the primary at the front keeps the others in server order; if several were
        // flagged primary, the last one listed ends up first.
        if (mon.primary)
            out.insert(out.begin(), mon);
        else
            out.push_back(mon);
    }
    std::free(reply);
    return out;
}

// The current desktop's work area, when the window manager publishes one.
std::optional<XRect> work_area(XcbConnection& x) {
    // _NET_WORKAREA holds four CARDINALs per desktop (x, y, width, height), one group after
    // another.
    auto areas = x.property(x.root(), x.atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 4096);
    if (!areas) return std::nullopt;
    const std::vector<std::uint32_t> v = areas->card32();
    if (v.size() < 4) return std::nullopt;
    std::size_t desktop = 0;
    if (auto current = x.property(x.root(), x.atom("_NET_CURRENT_DESKTOP"), XCB_ATOM_CARDINAL, 4)) {
        const auto c = current->card32();
        // The current desktop's index is used only when its four values exist; for example, index
        // 2 needs at least 12 values. Otherwise desktop 0 is read.
        if (!c.empty() && (static_cast<std::size_t>(c[0]) + 1) * 4 <= v.size()) desktop = c[0];
    }
    const std::uint32_t* a = &v[desktop * 4];
    // Coordinates are signed on the wire.
    return XRect{static_cast<std::int32_t>(a[0]), static_cast<std::int32_t>(a[1]), a[2], a[3]};
}

}  // namespace

std::vector<XMonitor> x11_monitors(XcbConnection& x) {
    std::vector<XMonitor> out = randr_monitors(x);
    // The fallback monitor has its area set twice; its work field is overwritten in the loop below
    // like every other monitor's.
    if (out.empty()) out.push_back(XMonitor{whole_screen(x), whole_screen(x), true});
    const std::optional<XRect> work = work_area(x);
    for (XMonitor& m : out) {
        // The work area defaults to the monitor itself and is replaced only by a non-empty
        // overlap. For example, monitor {1920,0,1920,1080} with work area {0,0,3840,1050} gives
        // work {1920,0,1920,1050}.
        m.work = m.area;
        if (!work) continue;
        const XRect in = intersect(m.area, *work);
        if (!in.empty()) m.work = in;
    }
    return out;
}

// Squared distances keep the comparison in integers, and the strict less-than keeps the first of
// equal monitors. A point inside a monitor scores 0, so the first monitor containing it wins. A
// list of only empty rectangles returns none.
std::optional<std::size_t> nearest_monitor(std::span<const XMonitor> monitors, std::int64_t px,
                                           std::int64_t py) {
    std::optional<std::size_t> best;
    std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
    for (std::size_t i = 0; i < monitors.size(); ++i) {
        const XRect& r = monitors[i].area;
        if (r.empty()) continue;
        // Distance from the point to the nearest pixel of the rectangle.
        const std::int64_t dx = px < r.x ? r.x - px : (px >= r.x + r.width ? px - (r.x + r.width - 1) : 0);
        const std::int64_t dy = py < r.y ? r.y - py : (py >= r.y + r.height ? py - (r.y + r.height - 1) : 0);
        const std::int64_t d = dx * dx + dy * dy;
        if (d < best_distance) {
            best_distance = d;
            best = i;
        }
    }
    return best;
}

// [SECTION] Pointer

std::optional<std::pair<std::int64_t, std::int64_t>> x11_pointer(XcbConnection& x) {
    // The query is made against the root window so the coordinates come back in root coordinates.
    // The reply is freed even when same_screen is zero and no position is returned.
    auto* reply = xcb_query_pointer_reply(x.get(), xcb_query_pointer(x.get(), x.root()), nullptr);
    if (reply == nullptr) return std::nullopt;
    std::optional<std::pair<std::int64_t, std::int64_t>> out;
    if (reply->same_screen != 0) out.emplace(reply->root_x, reply->root_y);
    std::free(reply);
    return out;
}

// [SECTION] Pixels

pv::Result<PixelLayout> root_layout(XcbConnection& x) {
    const xcb_setup_t* setup = xcb_get_setup(x.get());
    const xcb_screen_t& screen = x.screen();
    PixelLayout layout;
    // The byte order comes from the connection setup and applies to every ZPixmap image the server
    // sends.
    layout.msb_first = setup->image_byte_order == XCB_IMAGE_ORDER_MSB_FIRST;
    bool found_format = false;
    // The first pixmap format whose depth equals the root depth gives the bits per pixel used for
    // capture.
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f)) {
        if (f.data->depth != screen.root_depth) continue;
        layout.bits_per_pixel = f.data->bits_per_pixel;
        found_format = true;
        break;
    }
    if (!found_format) return pv::Error("the screen's pixel format is not listed");
    const auto bpp = layout.bits_per_pixel;
    // Only whole-byte sizes are accepted, because read_pixel assembles pixels from 1 to 4 whole
    // bytes.
    if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return pv::Error("the screen uses " + std::to_string(bpp) + " bits a pixel");
    for (auto d = xcb_screen_allowed_depths_iterator(&screen); d.rem > 0; xcb_depth_next(&d)) {
        for (auto v = xcb_depth_visuals_iterator(d.data); v.rem > 0; xcb_visualtype_next(&v)) {
            if (v.data->visual_id != screen.root_visual) continue;
            if (v.data->_class != XCB_VISUAL_CLASS_TRUE_COLOR &&
                v.data->_class != XCB_VISUAL_CLASS_DIRECT_COLOR)
                return pv::Error("the screen has no true-colour visual");
            // Every mask must be nonzero because Channel derives its shift and its divisor from
            // the mask.
            if (v.data->red_mask == 0 || v.data->green_mask == 0 || v.data->blue_mask == 0)
                return pv::Error("the screen has no true-colour visual");
            layout.red_mask = v.data->red_mask;
            layout.green_mask = v.data->green_mask;
            layout.blue_mask = v.data->blue_mask;
            return layout;
        }
    }
    return pv::Error("the screen's visual is not listed");
}

namespace {

// Extracts one colour field from a pixel and scales it to 8 bits. The shift is the mask's trailing
// zeros, bits is its popcount, and max is the mask shifted down to bit 0.
struct Channel {
    std::uint32_t mask;
    int shift;
    int bits;
    std::uint32_t max;

    explicit Channel(std::uint32_t m)
        : mask(m), shift(std::countr_zero(m)), bits(std::popcount(m)), max((m >> std::countr_zero(m))) {}
    std::uint8_t operator()(std::uint32_t pixel) const {
        const std::uint32_t v = (pixel & mask) >> shift;
        // Fields of 8 bits or more keep their top 8 bits; for example, a 10-bit value of 1023
        // becomes 255.
        if (bits >= 8) return static_cast<std::uint8_t>(v >> (bits - 8));
        // Narrower fields are scaled with rounding. For a mask of 0xf800: shift 11, bits 5, max
        // 31, and a field value of 16 gives (16*255+15)/31 = 132.
        return static_cast<std::uint8_t>((v * 255 + max / 2) / max);
    }
};

// With bytes {0x12, 0x34}, msb_first gives 0x1234 and the other order gives 0x3412.
std::uint32_t read_pixel(const std::uint8_t* p, int bytes, bool msb_first) {
    std::uint32_t v = 0;
    if (msb_first) {
        for (int i = 0; i < bytes; ++i) v = (v << 8) | p[i];
    } else {
        for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    }
    return v;
}

}  // namespace

void convert_pixels(const PixelLayout& layout, const std::uint8_t* src, std::size_t stride,
                    std::uint32_t width, std::uint32_t rows, std::uint8_t* dst, std::size_t dst_stride) {
    const bool standard =
        layout.red_mask == 0xff0000 && layout.green_mask == 0x00ff00 && layout.blue_mask == 0x0000ff;
    // For 32-bit pixels with the standard masks, bytes are copied directly. In LSB order a pixel
    // sits in memory as B G R X, so b=0, g=1, r=2. In MSB order it sits as X R G B, so r=1, g=2,
    // b=3.
    if (standard && layout.bits_per_pixel == 32) {
        // The common case: BGRX in memory (ARGB read as big-endian).
        const int r = layout.msb_first ? 1 : 2, g = layout.msb_first ? 2 : 1, b = layout.msb_first ? 3 : 0;
        for (std::uint32_t y = 0; y < rows; ++y) {
            const std::uint8_t* s = src + y * stride;
            std::uint8_t* d = dst + y * dst_stride;
            for (std::uint32_t i = 0; i < width; ++i, s += 4, d += 4) {
                d[0] = s[r];
                d[1] = s[g];
                d[2] = s[b];
                d[3] = 255;
            }
        }
        return;
    }
    const Channel red(layout.red_mask), green(layout.green_mask), blue(layout.blue_mask);
    // Bytes per pixel here are 1 to 4; for example, 24 bits a pixel reads 3 bytes per pixel, while
    // the destination always advances 4.
    const int bytes = layout.bits_per_pixel / 8;
    for (std::uint32_t y = 0; y < rows; ++y) {
        const std::uint8_t* s = src + y * stride;
        std::uint8_t* d = dst + y * dst_stride;
        for (std::uint32_t i = 0; i < width; ++i, s += bytes, d += 4) {
            const std::uint32_t p = read_pixel(s, bytes, layout.msb_first);
            d[0] = red(p);
            d[1] = green(p);
            d[2] = blue(p);
            d[3] = 255;
        }
    }
}

namespace {

// Bytes one request reads at most: the capture is read in bands of rows so
// that the buffers beside the picture stay small.
constexpr std::size_t kBandBytes = std::size_t{4} << 20;
// The shared-memory band is larger because its segment is allocated once and reused for every band
// of a capture.
constexpr std::size_t kShmBandBytes = std::size_t{16} << 20;

// The pad is taken from the pixmap format with the same bits per pixel. If none matches, the
// setup's bitmap scanline pad is used instead.
std::uint32_t scanline_pad(const xcb_setup_t* setup, std::uint8_t bits_per_pixel) {
    for (auto f = xcb_setup_pixmap_formats_iterator(setup); f.rem > 0; xcb_format_next(&f))
        if (f.data->bits_per_pixel == bits_per_pixel) return f.data->scanline_pad;
    return setup->bitmap_format_scanline_pad;
}

// A memory file the server writes images into (MIT-SHM 1.2); detached and
// unmapped with the object.
class ShmSegment {
public:
    // Returns null at each refusal (non-local socket, no MIT-SHM, version below 1.2, memfd,
    // ftruncate, mmap or attach failure), which read_through_shm reports as Unavailable.
    static std::unique_ptr<ShmSegment> attach(XcbConnection& x, std::size_t size) {
        // Files pass only over a local socket; sending one over TCP would break the connection.
        sockaddr_storage addr{};
        socklen_t len = sizeof addr;
        if (getsockname(xcb_get_file_descriptor(x.get()), reinterpret_cast<sockaddr*>(&addr), &len) != 0 ||
            addr.ss_family != AF_UNIX)
            return nullptr;
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(x.get(), &xcb_shm_id);
        if (ext == nullptr || ext->present == 0) return nullptr;
        auto* version = xcb_shm_query_version_reply(x.get(), xcb_shm_query_version(x.get()), nullptr);
        if (version == nullptr) return nullptr;
        const bool fds =
            version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 2);
        std::free(version);
        if (!fds) return nullptr;
        const int fd = memfd_create("pyrvane-capture", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        // The file is sized before it is mapped; if ftruncate fails, mmap is skipped and the same
        // close path runs.
        void* data = ftruncate(fd, static_cast<off_t>(size)) == 0
                         ? mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0)
                         : MAP_FAILED;
        if (data == MAP_FAILED) {
            close(fd);
            return nullptr;
        }
        const xcb_shm_seg_t seg = xcb_generate_id(x.get());
        // XCB sends the file and closes it.
        if (x.check(xcb_shm_attach_fd_checked(x.get(), seg, fd, 0)) != 0) {
            munmap(data, size);
            return nullptr;
        }
        // Built with new because the constructor is private and std::make_unique could not reach
        // it.
        return std::unique_ptr<ShmSegment>(new ShmSegment(x, seg, static_cast<std::uint8_t*>(data), size));
    }
    ~ShmSegment() {
        xcb_shm_detach(x_.get(), seg_);
        // Flushing sends the detach request before the mapping is released.
        xcb_flush(x_.get());
        munmap(data_, size_);
    }
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    xcb_shm_seg_t id() const { return seg_; }
    const std::uint8_t* data() const { return data_; }

private:
    ShmSegment(XcbConnection& x, xcb_shm_seg_t seg, std::uint8_t* data, std::size_t size)
        : x_(x), seg_(seg), data_(data), size_(size) {}
    // Held by reference, so the connection must outlive the segment.
    XcbConnection& x_;
    xcb_shm_seg_t seg_;
    std::uint8_t* data_;
    std::size_t size_;
};

// A part of the screen and where its rows go in the picture.
struct Target {
    XRect part;              // on the screen
    PixelLayout layout;      // the server's pixels
    std::size_t stride;      // bytes a row in the server's image
    std::uint8_t* origin;    // the part's first pixel in the picture
    std::size_t dst_stride;  // bytes a row in the picture
};

// Through shared memory, one band at a time; false when the server refuses
// before any row was written, so that the caller can read through the socket.
enum class ShmRead { Done, Unavailable, Failed };

ShmRead read_through_shm(XcbConnection& x, const Target& t) {
    const std::size_t height = static_cast<std::size_t>(t.part.height);
    // With a stride of 7680 (1920 pixels at 32 bits), 16 MiB / 7680 = 2184 rows, capped to the
    // part's height; a 1080-row part is then read in one request. The max with 1 keeps very wide
    // rows readable.
    const std::size_t band = std::min(height, std::max<std::size_t>(1, kShmBandBytes / t.stride));
    auto segment = ShmSegment::attach(x, band * t.stride);
    if (!segment) return ShmRead::Unavailable;
    for (std::size_t row = 0; row < height; row += band) {
        const std::size_t rows = std::min(band, height - row);
        // Each band overwrites the same segment, so its reply is awaited and its rows converted
        // before the next request is sent. The all-ones plane mask asks for every bit plane.
        auto cookie = xcb_shm_get_image(
            x.get(), x.root(), static_cast<std::int16_t>(t.part.x),
            static_cast<std::int16_t>(t.part.y + static_cast<std::int64_t>(row)),
            static_cast<std::uint16_t>(t.part.width), static_cast<std::uint16_t>(rows),
            std::numeric_limits<std::uint32_t>::max(), XCB_IMAGE_FORMAT_Z_PIXMAP, segment->id(), 0);
        xcb_generic_error_t* err = nullptr;
        auto* reply = xcb_shm_get_image_reply(x.get(), cookie, &err);
        std::free(err);
        // Only a refusal on the first band is Unavailable, since no rows have reached the picture
        // yet. A later refusal leaves part of the picture written, so it is Failed.
        if (reply == nullptr) return row == 0 ? ShmRead::Unavailable : ShmRead::Failed;
        std::free(reply);
        convert_pixels(t.layout, segment->data(), t.stride, static_cast<std::uint32_t>(t.part.width),
                       static_cast<std::uint32_t>(rows), t.origin + row * t.dst_stride, t.dst_stride);
    }
    return ShmRead::Done;
}

// Through the connection, two bands in flight: the next is on its way while
// one is converted.
pv::Status read_through_socket(XcbConnection& x, const Target& t) {
    const pv::Error failed("cannot read the screen's pixels");
    const std::size_t height = static_cast<std::size_t>(t.part.height);
    // Unlike the shared-memory path, the band is not capped to the height; the request lambda caps
    // each band instead. For example, a stride of 7680 gives 546 rows, so 1080 rows go out as 546
    // and 534.
    const std::size_t band = std::max<std::size_t>(1, kBandBytes / t.stride);
    struct Pending {
        xcb_get_image_cookie_t cookie;
        std::size_t first_row;
        std::size_t rows;
    };
    std::deque<Pending> pending;
    std::size_t next_row = 0;
    auto request = [&] {
        const std::size_t rows = std::min(band, height - next_row);
        auto cookie =
            xcb_get_image(x.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, x.root(), static_cast<std::int16_t>(t.part.x),
                          static_cast<std::int16_t>(t.part.y + static_cast<std::int64_t>(next_row)),
                          static_cast<std::uint16_t>(t.part.width), static_cast<std::uint16_t>(rows),
                          std::numeric_limits<std::uint32_t>::max());
        pending.push_back({cookie, next_row, rows});
        next_row += rows;
    };
    while (next_row < height && pending.size() < 2) request();
    pv::Status status;
    while (!pending.empty()) {
        const Pending p = pending.front();
        pending.pop_front();
        xcb_generic_error_t* err = nullptr;
        xcb_get_image_reply_t* reply = xcb_get_image_reply(x.get(), p.cookie, &err);
        std::free(err);
        // A replacement request is sent as soon as a reply is taken, keeping two in flight. After
        // a failure no new ones are sent, but the loop still collects every outstanding reply.
        if (status.ok() && next_row < height) request();
        if (reply == nullptr) {
            status = failed;
            continue;
        }
        const int length = xcb_get_image_data_length(reply);
        // A reply is converted only if it holds stride × rows bytes. After any failure, later
        // replies are freed unread.
        if (status.ok() && length >= 0 && static_cast<std::size_t>(length) >= t.stride * p.rows) {
            convert_pixels(t.layout, xcb_get_image_data(reply), t.stride,
                           static_cast<std::uint32_t>(t.part.width), static_cast<std::uint32_t>(p.rows),
                           t.origin + p.first_row * t.dst_stride, t.dst_stride);
        } else {
            status = failed;
        }
        std::free(reply);
    }
    return status;
}

}  // namespace

pv::Status capture_root(XcbConnection& x, const XRect& rect, std::span<std::uint8_t> rgba, ReadPath path) {
    // The buffer must be exactly width × height × 4 bytes. The empty check comes first, so the
    // size computation never uses a negative width or height.
    if (rect.empty() || rgba.size() != static_cast<std::size_t>(rect.width) * rect.height * 4)
        return pv::Error("cannot read the screen's pixels");
    const XRect part = intersect(rect, whole_screen(x));
    if (part.empty()) return pv::Error("the rectangle is off the screen");
    auto layout = root_layout(x);
    if (!layout.ok()) return layout.error();
    // When the rectangle is clipped, the whole buffer is first filled with opaque black; the
    // visible part is then overwritten by the read.
    if (part != rect) {
        // Outside the screen stays black.
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            rgba[i] = rgba[i + 1] = rgba[i + 2] = 0;
            rgba[i + 3] = 255;
        }
    }
    // The pad is at least 8 bits, so each row in the server's image covers whole bytes.
    const std::uint32_t pad =
        std::max<std::uint32_t>(8, scanline_pad(xcb_get_setup(x.get()), layout->bits_per_pixel));
    const std::size_t dst_stride = static_cast<std::size_t>(rect.width) * 4;
    // The row is rounded up to the pad in bits, then converted to bytes. At 24 bits a pixel with a
    // 32-bit pad, 1001 pixels give (24024+31)/32*32/8 = 3004 bytes. The origin offsets the visible
    // part within the rectangle.
    const Target target{
        part, *layout,
        (static_cast<std::size_t>(part.width) * layout->bits_per_pixel + pad - 1) / pad * pad / 8,
        rgba.data() + (part.y - rect.y) * dst_stride + (part.x - rect.x) * 4, dst_stride};
    // Only Unavailable falls through to the socket. A Failed shared-memory read returns at once,
    // because part of the picture has already been written.
    if (path == ReadPath::Any) {
        switch (read_through_shm(x, target)) {
            case ShmRead::Done: return pv::ok();
            case ShmRead::Failed: return pv::Error("cannot read the screen's pixels");
            case ShmRead::Unavailable: break;
        }
    }
    return read_through_socket(x, target);
}

}  // namespace platform
