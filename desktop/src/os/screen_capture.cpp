// [SECTION] The rectangle and the session
// [SECTION] Capture
// [SECTION] Screenshots
#include "os/screen_capture.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <string_view>
#include <utility>

#include "common/random_uuid.h"
#include "os/folders.h"
#include "os/png_writer.h"
#include "os/write_atomic.h"
#include "platform/desktop/x11_screen.h"

namespace os {

namespace {

// [SECTION] The rectangle and the session

constexpr std::int64_t kMaxPixels = 64'000'000;
// 20 × 1024 × 1024 bytes, checked against the encoded PNG rather than the raw pixels.
constexpr std::size_t kMaxScreenshotBytes = 20'971'520;

constexpr std::string_view kNoSize = "the display has no size";
constexpr std::string_view kTooLarge = "The display is too large to capture safely";
constexpr std::string_view kCouldNotCapture = "Linux couldn't capture the screen";
constexpr std::string_view kNoDisplay = "no display found";

pv::Error error(std::string_view text) { return pv::Error(std::string(text)); }

// Truncation towards zero; NaN gives 0 and values beyond the range saturate.
std::int32_t to_int32(float v) {
    if (std::isnan(v)) return 0;
    // 2147483648.0f is 2^31, the first float above int32's range; -2^31 is exactly the minimum, so
    // `<=` stays exact.
    if (v >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (v <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(v);
}

// The rectangle in whole pixels, within the pixel limit.
pv::Result<platform::XRect> capture_rect(const DisplayBounds& d) {
    // Each edge is truncated on its own, e.g. left 0.5 and right 1920.9 give 0 and 1920, so the
    // width is 1920; 64-bit values keep the differences and the product from overflowing.
    const std::int64_t left = to_int32(d.left), top = to_int32(d.top);
    const std::int64_t width = to_int32(d.right) - left, height = to_int32(d.bottom) - top;
    if (width <= 0 || height <= 0) return error(kNoSize);
    if (width * height > kMaxPixels) return error(kTooLarge);
    return platform::XRect{left, top, width, height};
}

const char* lookup(const pv::EnvLookup& env, const char* name) {
    // An unset environment function and an empty value both count as unset.
    const char* v = env ? env(name) : nullptr;
    return v != nullptr && *v != '\0' ? v : nullptr;
}

bool wayland_session(const pv::EnvLookup& env) {
    // WAYLAND_DISPLAY alone marks a Wayland session, whatever XDG_SESSION_TYPE says.
    if (lookup(env, "WAYLAND_DISPLAY") != nullptr) return true;
    const char* kind = lookup(env, "XDG_SESSION_TYPE");
    return kind != nullptr && std::string_view(kind) == "wayland";
}

// The X connection, unless the session is Wayland's or no display is named.
pv::Result<std::unique_ptr<platform::XcbConnection>> open_display(const pv::EnvLookup& env) {
    // Checked before DISPLAY, so a Wayland session that also sets DISPLAY still fails here.
    if (wayland_session(env)) {
        pv::Error e = error(kCouldNotCapture);
        e.causes.push_back("the X root window of a Wayland session does not show the other programs");
        return e;
    }
    const char* name = lookup(env, "DISPLAY");
    if (name == nullptr) return error(kNoDisplay);
    auto x = platform::XcbConnection::open(name);
    // Keeps the connection's own error and adds kNoDisplay as context.
    if (!x.ok()) return std::move(x.error()).context(std::string(kNoDisplay));
    return x;
}

pv::EnvLookup process_env() {
    // Reads the live process environment at each lookup.
    return [](const char* name) -> const char* { return std::getenv(name); };
}

// [SECTION] Capture

pv::Result<CapturedPicture> capture_on(platform::XcbConnection& x, const platform::XRect& rect) {
    CapturedPicture picture;
    picture.width = static_cast<std::uint32_t>(rect.width);
    picture.height = static_cast<std::uint32_t>(rect.height);
    // Sized for capture_root to fill; capture_rect keeps both sides positive and their product
    // under kMaxPixels.
    picture.rgba.resize(static_cast<std::size_t>(rect.width) * rect.height * 4);
    pv::Status read = platform::capture_root(x, rect, picture.rgba);
    if (!read.ok()) return std::move(read.error()).context(std::string(kCouldNotCapture));
    return picture;
}

DisplayBounds bounds_of(const platform::XRect& r) {
    return DisplayBounds{static_cast<float>(r.x), static_cast<float>(r.y), static_cast<float>(r.x + r.width),
                         static_cast<float>(r.y + r.height)};
}

}  // namespace

pv::Result<CapturedPicture> capture_display(const DisplayBounds& display, const pv::EnvLookup& env) {
    // The bounds are checked before connecting, so bad bounds fail without opening a display.
    auto rect = capture_rect(display);
    if (!rect.ok()) return rect.error();
    auto x = open_display(env);
    if (!x.ok()) return x.error();
    // The connection lives in `x` until this returns.
    return capture_on(**x, *rect);
}

pv::Result<CapturedPicture> capture_display(const DisplayBounds& display) {
    return capture_display(display, process_env());
}

pv::Result<DisplayCapture> display_under_pointer(const pv::EnvLookup& env) {
    auto x = open_display(env);
    if (!x.ok()) return x.error();
    const auto monitors = platform::x11_monitors(**x);
    const auto pointer = platform::x11_pointer(**x);
    if (!pointer) return error(kNoDisplay);
    // No monitors, or none near the pointer, ends with "no display found".
    const auto which = platform::nearest_monitor(monitors, pointer->first, pointer->second);
    if (!which) return error(kNoDisplay);
    const DisplayBounds bounds = bounds_of(monitors[*which].area);
    // The monitor's area goes through capture_rect like any other bounds, so the same size limits
    // apply.
    auto rect = capture_rect(bounds);
    if (!rect.ok()) return rect.error();
    auto picture = capture_on(**x, *rect);
    if (!picture.ok()) return picture.error();
    return DisplayCapture{std::move(*picture), bounds};
}

pv::Result<DisplayCapture> display_under_pointer() { return display_under_pointer(process_env()); }

pv::Result<SharedCapture> capture_screen_shared() {
    auto capture = display_under_pointer();
    if (!capture.ok()) return capture.error();
    // The picture moves into a const shared object, so worker and UI thread read one copy.
    return SharedCapture{std::make_shared<const CapturedPicture>(std::move(capture->picture)),
                         capture->display};
}

// [SECTION] Screenshots

namespace {

// Groups 32 hex digits 8-4-4-4-12; the last group takes whatever follows the 20th digit.
std::string hyphenated(const std::string& hex) {
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

}  // namespace

pv::Result<std::filesystem::path> save_screenshot(const pv::EnvLookup& env) {
    auto capture = display_under_pointer(env);
    if (!capture.ok()) return capture.error();
    const CapturedPicture& picture = capture->picture;
    auto png = encode_screen_png(picture.width, picture.height, picture.rgba);
    if (!png.ok()) return png.error();
    if (png->size() > kMaxScreenshotBytes) return pv::Error("screenshot must be a PNG under 20 MB");
    const std::filesystem::path path =
        local_data_dir(env) / "screenshots" / (hyphenated(pv::random_uuid_hex()) + ".png");
    PV_TRY(write_atomic(path, std::string_view(reinterpret_cast<const char*>(png->data()), png->size())));
    return path;
}

pv::Result<std::filesystem::path> save_screenshot() { return save_screenshot(process_env()); }

}  // namespace os
