/*
 * Makes each process-wide value declared in made_once.h once, through a function-local static. The
 * window icon and the sign-in page's data URI are both made by decoding the embedded logo and
 * scaling it to a square with the cubic filter. The start instant passes straight through from the
 * model, and the UTC offset is read on the first call.
 */
#include "app/made_once.h"

#include <cstdio>
#include <cstdlib>

#include "common/base64.h"
#include "model/debug_log.h"
#include "os/local_offset.h"
#include "ui/assets/embedded.h"

namespace app {

namespace {

pv::Result<assets::Image> logo_at(int side) {
    auto logo = assets::decode(embedded::file("image/logo"));
    if (!logo) return logo.error();
    return assets::resize(*logo, side, side, assets::Filter::Cubic);
}

}  // namespace

const assets::Image& logo_image() {
    // A logo that cannot be made stops the program here, so every caller gets a valid image.
    static const assets::Image icon = [] {
        auto made = logo_at(kWindowIconSide);
        if (!made) {
            std::fprintf(stderr, "logo: %s\n", made.error().message.c_str());
            std::abort();
        }
        return std::move(*made);
    }();
    return icon;
}

std::chrono::steady_clock::time_point start_instant() { return model::start_instant(); }

int local_utc_offset() {
    // The offset is read once at the first call, so a later change of time zone is not seen.
    static const int offset = os::local_utc_offset(std::chrono::system_clock::now());
    return offset;
}

}  // namespace app

namespace account {

const std::optional<std::string>& callback_logo_base64() {
    // A failure caches nullopt in the static. Later calls return that nullopt and do not try
    // again.
    static const std::optional<std::string> uri = []() -> std::optional<std::string> {
        auto made = app::logo_at(kCallbackLogoSide);
        if (!made) return std::nullopt;
        const std::vector<std::uint8_t> png = assets::encode_png(*made);
        if (png.empty()) return std::nullopt;
        return "data:image/png;base64," + pv::base64_encode(png);
    }();
    return uri;
}

}  // namespace account
