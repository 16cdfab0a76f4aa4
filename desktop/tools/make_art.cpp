// Build-time tool: renders one SVG source of the program's art into the PNG
// that the program embeds.
//
//   pv_make_art IN.svg OUT.png WIDTH HEIGHT CHANNELS
//
// The drawing fills WIDTH x HEIGHT pixels (its proportions kept, centred).
// CHANNELS is 4 for RGBA or 3 for an opaque RGB file (the alpha channel is
// dropped, so RGB art draws its own opaque background).
#include <cairo.h>
#include <librsvg/rsvg.h>
#include <stb_image_write.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 6) {
        std::fprintf(stderr, "usage: pv_make_art IN.svg OUT.png WIDTH HEIGHT CHANNELS\n");
        return 2;
    }
    const int width = std::atoi(argv[3]);
    const int height = std::atoi(argv[4]);
    const int channels = std::atoi(argv[5]);
    if (width <= 0 || height <= 0 || (channels != 3 && channels != 4)) {
        std::fprintf(stderr, "pv_make_art: bad size or channel count\n");
        return 2;
    }
    GError* error = nullptr;
    RsvgHandle* svg = rsvg_handle_new_from_file(argv[1], &error);
    if (svg == nullptr) {
        std::fprintf(stderr, "pv_make_art: %s: %s\n", argv[1],
                     error != nullptr ? error->message : "unreadable");
        return 1;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    const RsvgRectangle viewport{0, 0, static_cast<double>(width), static_cast<double>(height)};
    if (!rsvg_handle_render_document(svg, cr, &viewport, &error)) {
        std::fprintf(stderr, "pv_make_art: %s: %s\n", argv[1], error != nullptr ? error->message : "render");
        return 1;
    }
    cairo_surface_flush(surface);

    // Cairo's pixels are premultiplied BGRA words; the PNG wants straight RGBA.
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    std::vector<unsigned char> out(static_cast<size_t>(width) * height * channels);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (int x = 0; x < width; ++x) {
            const std::uint32_t p = row[x];
            unsigned a = p >> 24, r = (p >> 16) & 255, g = (p >> 8) & 255, b = p & 255;
            if (a > 0 && a < 255) {
                r = std::min(255u, (255 * r + a / 2) / a);
                g = std::min(255u, (255 * g + a / 2) / a);
                b = std::min(255u, (255 * b + a / 2) / a);
            }
            unsigned char* o = &out[(static_cast<size_t>(y) * width + x) * channels];
            o[0] = static_cast<unsigned char>(r);
            o[1] = static_cast<unsigned char>(g);
            o[2] = static_cast<unsigned char>(b);
            if (channels == 4) o[3] = static_cast<unsigned char>(a);
        }
    }
    if (stbi_write_png(argv[2], width, height, channels, out.data(), width * channels) == 0) {
        std::fprintf(stderr, "pv_make_art: cannot write %s\n", argv[2]);
        return 1;
    }
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
    g_object_unref(svg);
    return 0;
}
