/*
 * Encodes an RGBA pixel buffer as an 8-bit RGB PNG in memory with libpng. encode_screen_png checks
 * the buffer size and passes the work to encode. There, write_bytes appends the output to a Sink,
 * and on_error stores libpng's message in the same Sink before jumping back to encode's setjmp. A
 * false return from encode becomes an error carrying that message.
 */
#include "os/png_writer.h"

#include <png.h>

#include <csetjmp>
#include <string>

namespace os {

namespace {

struct Sink {
    std::vector<std::uint8_t> bytes;
    std::string error;
};

// libpng's output callback; all bytes collect in the Sink's vector.
void write_bytes(png_structp png, png_bytep data, png_size_t n) {
    auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
    sink->bytes.insert(sink->bytes.end(), data, data + n);
}

// The output is already in memory, so flushing has nothing to do.
void flush_nothing(png_structp) {}

void on_error(png_structp png, png_const_charp message) {
    auto* sink = static_cast<Sink*>(png_get_error_ptr(png));
    // on_error must not return to libpng; png_longjmp resumes at the setjmp in encode.
    sink->error = message != nullptr ? message : "PNG encoding failed";
    png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng reports failures by jumping back here, so nothing with a destructor
// lives in this frame.
bool encode(Sink& sink, std::uint32_t width, std::uint32_t height, const std::uint8_t* rgba,
            png_bytep* rows) {
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &sink, on_error, on_warning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // setjmp returns non-zero when on_error jumps back; both that case and a failed info struct
    // end here.
    if (info == nullptr || setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, &sink, write_bytes, flush_nothing);
    // Level 1 and the single Up filter trade file size for speed.
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_UP);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
    png_write_info(png, info);
    png_set_filler(png, 0, PNG_FILLER_AFTER);  // the input's fourth byte is dropped
    for (std::uint32_t y = 0; y < height; ++y)
        rows[y] = const_cast<png_bytep>(rgba + static_cast<std::size_t>(y) * width * 4);
    png_write_image(png, rows);
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

pv::Result<std::vector<std::uint8_t>> encode_screen_png(std::uint32_t width, std::uint32_t height,
                                                        std::span<const std::uint8_t> rgba) {
    // The buffer must hold exactly width × height × 4 bytes, e.g. 16 for a 2 × 2 picture.
    if (width == 0 || height == 0 || rgba.size() != std::size_t{width} * height * 4)
        return pv::Error("the picture is empty or incomplete");
    Sink sink;
    // The row table lives here because encode's frame must hold nothing with a destructor.
    std::vector<png_bytep> rows(height);
    if (!encode(sink, width, height, rgba.data(), rows.data()))
        return pv::Error(sink.error.empty() ? "PNG encoding failed" : sink.error);
    return std::move(sink.bytes);
}

}  // namespace os
