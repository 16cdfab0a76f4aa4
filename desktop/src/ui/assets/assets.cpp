/*
 * Builds the program's bundled textures from files compiled into the binary. Embedded bytes are
 * looked up by key, decoded or rasterised into an RGBA Image, and handed to the TextureSink, which
 * registers each one under a name. The logo is decoded once and then turned into three textures:
 * as it is, desaturated, and as a blurred shadow. load_images runs the steps in a fixed order and
 * stops at the first error it checks, and it keeps the sink pointer in the record for pictures
 * loaded later.
 */
#include "ui/assets/assets.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cmath>

#include "ui/assets/embedded.h"

namespace assets {

namespace {

// Joins prefix and name with no separator, so key_of("image/kind/", "claude") gives
// "image/kind/claude"; the prefix must bring its own slash.
std::string key_of(std::string_view prefix, std::string_view name) {
    std::string k(prefix);
    k += name;
    return k;
}

// Views the same bytes as text without copying; the view is only valid while the bytes are, which
// for embedded files is the program's whole life.
std::string_view as_text(std::span<const std::uint8_t> bytes) {
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

}  // namespace

// An unknown key yields the empty span, which then fails in decode rather than here.
std::span<const std::uint8_t> kind_png(std::string_view key) {
    return embedded::file(key_of("image/kind/", key));
}

pv::Result<Texture> load_png(TextureSink& sink, std::string_view name, std::span<const std::uint8_t> bytes) {
    auto img = decode(bytes);
    // The name only labels the message; the decoder's own reason follows it.
    if (!img) return pv::Error("bundled image " + std::string(name) + ": " + img.error().message);
    return sink.create(name, *img);
}

pv::Result<Image> render_svg(std::string_view name, std::string_view svg) {
    GError* error = nullptr;
    // Parses the whole SVG from memory; on failure error may hold the parser's reason, which fail
    // reports and frees.
    RsvgHandle* handle =
        rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    // Prefers the library's message over the fallback text and frees the GError after reading it;
    // error is captured by reference, so fail sees whatever the latest rsvg call stored.
    auto fail = [&](const char* fallback) {
        std::string msg =
            "bundled SVG " + std::string(name) + ": " + (error != nullptr ? error->message : fallback);
        if (error != nullptr) g_error_free(error);
        return pv::Error(std::move(msg));
    };
    if (handle == nullptr) return fail("does not parse");
    gdouble w = 0, h = 0;
    // A pixel size is only available when the SVG gives an absolute width and height; a zero or
    // negative result counts as missing.
    if (!rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) || w <= 0 || h <= 0) {
        // No absolute width and height: the view box gives the proportions.
        gboolean has_w = FALSE, has_h = FALSE, has_box = FALSE;
        RsvgLength lw{}, lh{};
        RsvgRectangle box{};
        rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_box, &box);
        w = has_box ? box.width : 0;
        h = has_box ? box.height : 0;
    }
    // With neither a size nor a view box there is nothing to scale, so the handle is released and
    // the call fails.
    if (w <= 0 || h <= 0) {
        g_object_unref(handle);
        return fail("has no size");
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, kMarkSide, kMarkSide);
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        g_object_unref(handle);
        return pv::Error("brand pixmap");
    }
    // Fits the larger side to kMarkSide and centres the other: a 20 x 10 view box gives scale
    // min(2.6, 5.2) = 2.6, so it draws 52 x 26 with ox 0 and oy (52 - 26) / 2 = 13.
    const double scale = std::min(kMarkSide / w, kMarkSide / h);
    const double ox = (kMarkSide - w * scale) * 0.5, oy = (kMarkSide - h * scale) * 0.5;
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, ox, oy);
    cairo_scale(cr, scale, scale);
    // The viewport is in unscaled units, because the cairo transform set above already maps them
    // onto the surface.
    const RsvgRectangle viewport{0, 0, w, h};
    const bool ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
    // Context and handle are released before the result is checked, so both the failing and the
    // succeeding path free them once.
    cairo_destroy(cr);
    g_object_unref(handle);
    if (!ok) {
        cairo_surface_destroy(surface);
        return fail("does not render");
    }
    // Flushing makes cairo's pending drawing visible in the raw data read below.
    cairo_surface_flush(surface);
    Image img;
    img.width = kMarkSide;
    img.height = kMarkSide;
    img.rgba.resize(static_cast<std::size_t>(kMarkSide) * kMarkSide * 4);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < kMarkSide; ++y) {
        // Rows are stride bytes apart, which may exceed kMarkSide * 4; each pixel is one
        // native-endian 32-bit word with alpha in the top byte.
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
        for (int x = 0; x < kMarkSide; ++x) {
            const std::uint32_t p = row[x];
            const unsigned a = p >> 24;
            const unsigned c[3] = {(p >> 16) & 255u, (p >> 8) & 255u, p & 255u};
            std::uint8_t* o = img.pixel(x, y);
            for (int k = 0; k < 3; ++k) {
                // Cairo stores colour premultiplied by alpha; this divides it back out with
                // rounding, e.g. a = 128, c = 64 gives (16320 + 64) / 128 = 128. Fully transparent
                // pixels become black, and min keeps rounding from passing 255.
                o[k] = static_cast<std::uint8_t>(a == 0 ? 0u : std::min(255u, (255u * c[k] + a / 2) / a));
            }
            o[3] = static_cast<std::uint8_t>(a);
        }
    }
    cairo_surface_destroy(surface);
    return img;
}

pv::Result<Texture> rasterise_svg(TextureSink& sink, std::string_view name, std::string_view svg) {
    // PV_TRY returns the render error unchanged, so the message still names the SVG.
    auto img = PV_TRY(render_svg(name, svg));
    return sink.create(name, img);
}

Image logo_shadow_of(const Image& logo) {
    // The 96-pixel silhouette sits at offset 72 on a 240 canvas, centred since 72 + 96 + 72 = 240;
    // the blur radius ceil(3 * 24) = 72 equals that margin.
    constexpr int kSmall = 96, kCanvas = 240, kMargin = 72;
    constexpr float kSigma = 24;
    const Image small = resize(logo, kSmall, kSmall, Filter::Triangle);
    Image canvas;
    canvas.width = kCanvas;
    canvas.height = kCanvas;
    // Every byte starts at 255 and alpha is then zeroed, giving transparent white; only alpha is
    // copied from the logo, so the shadow is white wherever it shows.
    canvas.rgba.assign(static_cast<std::size_t>(kCanvas) * kCanvas * 4, 255);
    for (int y = 0; y < kCanvas; ++y) {
        for (int x = 0; x < kCanvas; ++x) canvas.pixel(x, y)[3] = 0;
    }
    for (int y = 0; y < kSmall; ++y) {
        for (int x = 0; x < kSmall; ++x) canvas.pixel(x + kMargin, y + kMargin)[3] = small.pixel(x, y)[3];
    }
    return gaussian_blur(canvas, kSigma);
}

Image idle_of(const Image& logo) {
    Image out = logo;
    const std::size_t n = out.rgba.size() / 4;
    for (std::size_t i = 0; i < n; ++i) {
        std::uint8_t* p = &out.rgba[i * 4];
        // For (200, 100, 0): l = 114.04, and each channel becomes l + 0.55 * (c - l), giving (161,
        // 106, 51); alpha in p[3] is never touched.
        const double l = 0.2126 * p[0] + 0.7152 * p[1] + 0.0722 * p[2];
        for (int c = 0; c < 3; ++c) {
            const double v = std::round(l + 0.55 * (p[c] - l));  // half away from zero
            p[c] = static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
        }
    }
    return out;
}

pv::Result<Assets> load_images(TextureSink& sink) {
    Assets a;
    a.sink = &sink;
    for (const KindImage& k : kKindImages) {
        const std::string name = key_of("harness/", k.key);
        // Each texture is named "harness/<id>" but stored under the bare id; the first missing or
        // broken kind picture ends the whole load.
        a.harness[std::string(k.key)] = PV_TRY(load_png(sink, name, kind_png(k.key)));
    }
    // The logo is decoded here rather than through load_png because the same Image feeds three
    // textures.
    auto logo = decode(embedded::file("image/logo"));
    if (!logo) return pv::Error("bundled image logo: " + logo.error().message);
    a.logo = sink.create("logo", *logo);
    a.logo_shadow = sink.create("logo/shadow", logo_shadow_of(*logo));
    a.logo_idle = sink.create("logo/idle", idle_of(*logo));
    // The vesmark kind picture is decoded a second time under its own name, so it exists both as a
    // harness entry and as mark.
    a.mark = PV_TRY(load_png(sink, "vesmark", kind_png("vesmark")));
    a.google = PV_TRY(rasterise_svg(sink, "brands/google", as_text(embedded::file("svg/google"))));
    a.github = PV_TRY(rasterise_svg(sink, "brands/github", as_text(embedded::file("svg/github"))));
    a.apple = PV_TRY(rasterise_svg(sink, "brands/apple-authored", as_text(embedded::file("svg/apple"))));
    return a;
}

}  // namespace assets
