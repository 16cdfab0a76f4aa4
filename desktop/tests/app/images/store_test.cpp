// Copies of attached pictures: which files are taken, how a copy is named,
// when it is copied byte for byte and when re-encoded, and the exact texts of
// every refusal.
#include "app/images/store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <functional>
#include <regex>

#include "picture_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace images_test;

// Returns only the permission bits of the path (st_mode masked with 0777), or 0 when stat fails,
// so a missing copy or folder fails the 0600 and 0700 checks instead of ending the test.
unsigned mode_of(const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
}

// The extension is read from the last dot of the file name alone and lowercased: "archive.png.zip"
// gives "zip", a dot directory such as "/dir.png/file" gives "", and so do a dot file like ".png"
// and a name ending in a dot. "scan.bmp" shows that an extension can be read yet not be supported.
TEST(ImageStore, Extensions) {
    struct Row {
        const char* path;
        bool supported;
        const char* lower;
    };
    const Row rows[] = {
        {"a.png", true, "png"},
        {"Holiday.JPEG", true, "jpeg"},
        {"x.Jpg", true, "jpg"},
        {"anim.GIF", true, "gif"},
        {"p.webp", true, "webp"},
        {"scan.bmp", false, "bmp"},
        {"archive.png.zip", false, "zip"},
        {"noext", false, ""},
        {".png", false, ""},
        {"/dir.png/file", false, ""},
        {"trailing.", false, ""},
    };
    for (const Row& r : rows) {
        // The rows share one test, so the path labels each failure with its row.
        SCOPED_TRACE(r.path);
        EXPECT_EQ(images::is_supported_extension(r.path), r.supported);
        EXPECT_EQ(images::lower_extension(r.path), r.lower);
    }
}

TEST(ImageStore, CopyNames) {
    // The name is "added-", a number of at least 13 digits with no leading zero, a dash, six
    // lowercase hex digits, then the given extension.
    const std::regex form(R"(added-[1-9][0-9]{12,}-[0-9a-f]{6}\.png)");
    const std::string a = images::copy_name("png"), b = images::copy_name("png");
    EXPECT_TRUE(std::regex_match(a, form)) << a;
    EXPECT_NE(a, b);  // the random part differs even within one millisecond
}

// The longer side is brought down to 2400 and the other side scaled by the same factor, truncated
// and kept at least 1. For example, 6000 x 4000 has factor 0.4 and gives 2400 x 1600; 2401 x 10
// gives 10 * 2400 / 2401 = 9.99, truncated to 9; 100000 x 3 gives 0.072, raised to 1.
TEST(ImageStore, StoredSize) {
    struct Row {
        int w, h, out_w, out_h;
    };
    const Row rows[] = {
        {6000, 4000, 2400, 1600}, {1, 5000, 1, 2400},  // 1 x 0.48 truncates to 0, raised to 1
        {2400, 2400, 2400, 2400}, {2401, 10, 2400, 9}, {800, 600, 800, 600},  // never enlarged
        {100000, 3, 2400, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::to_string(r.w) + "x" + std::to_string(r.h));
        const auto s = images::stored_size(r.w, r.h);
        EXPECT_EQ(s.width, r.out_w);
        EXPECT_EQ(s.height, r.out_h);
    }
}

// What add_image gives for one source file.
struct AddRow {
    const char* name;
    const char* file;                                          // under the source folder
    std::function<Bytes()> bytes;                              // none: no file is written
    const char* stored_extension;                              // "" when it fails
    bool unchanged;                                            // the copy holds the source's bytes
    std::pair<int, int> stored_size;                           // checked when not unchanged
    std::function<std::string(const fs::path& source)> error;  // the whole text
};

TEST(ImageStore, AddImage) {
    // Built once and captured by reference, so the cut rows compare against the same bytes.
    // photo_png is 300 x 200, the size the 10,000,001-byte row expects after re-encoding, since
    // that size is under the 2400 bound.
    const Bytes small_jpeg = jpeg(picture(640, 480, 20));
    const Bytes photo_png = png(picture(300, 200));
    // Wraps a fixed text as an error maker that ignores the source path.
    const auto same = [](const char* text) { return [text](const fs::path&) { return std::string(text); }; };
    const AddRow rows[] = {
        {"a JPEG keeps its bytes and is named .jpg",
         "Holiday.JPEG",
         [&] { return small_jpeg; },
         "jpg",
         true,
         {},
         nullptr},
        {"a PNG keeps its bytes", "shot.png", [&] { return photo_png; }, "png", true, {}, nullptr},
        {"a WebP keeps its bytes", "p.webp", [] { return webp(picture(50, 40)); }, "webp", true, {}, nullptr},
        {"a BMP named .png passes", "scan.png", [] { return bmp(30, 20); }, "png", true, {}, nullptr},
        {"a text named .png is refused",
         "notes.png",
         [] {
             // Three bytes that start with no picture signature.
             return Bytes{'h', 'i', '\n'};
         },
         "",
         false,
         {},
         same("notes.png isn't a picture Pyrvane can read.")},
        {"a BMP by its name is refused",
         "scan.bmp",
         [] { return bmp(30, 20); },
         "",
         false,
         {},
         same("Only PNG, JPEG, GIF and WebP images can be added.")},
        {"a zero-byte PNG",
         "empty.png",
         [] { return Bytes{}; },
         "",
         false,
         {},
         same("empty.png isn't a picture Pyrvane can read.")},
        {"a PNG cut inside its header",
         "cut.png",
         [&] { return cut(photo_png, 20); },
         "",
         false,
         {},
         same("cut.png isn't a picture Pyrvane can read.")},
        {"a JPEG cut after its signature",
         "cut.jpg",
         [&] { return cut(small_jpeg, 4); },
         "",
         false,
         {},
         same("cut.jpg isn't a picture Pyrvane can read.")},
        {"a WebP cut inside its header",
         "cut.webp",
         [] { return cut(webp(picture(50, 40)), 14); },
         "",
         false,
         {},
         same("cut.webp isn't a picture Pyrvane can read.")},
        // Only the header is read below 10 MB: the rest is the reader's business.
        {"a PNG cut after its header is copied",
         "late.png",
         [&] { return cut(photo_png, 60); },
         "png",
         true,
         {},
         nullptr},
        {"a missing file",
         "gone.png",
         nullptr,
         "",
         false,
         {},
         [](const fs::path& s) { return "reading " + s.string() + ": No such file or directory"; }},
        {"exactly 10,000,000 bytes are copied",
         "edge.png",
         [&] { return padded_png(photo_png, 10'000'000); },
         "png",
         true,
         {},
         nullptr},
        {"10,000,001 bytes are re-encoded",
         "over.png",
         [&] { return padded_png(photo_png, 10'000'001); },
         "png",
         false,
         {300, 200},
         nullptr},
        {"a 12 MB 6000 x 4000 PNG is stored at 2400 x 1600",
         "big.png",
         [] { return padded_png(png(picture(6000, 4000)), 12'000'000); },
         "png",
         false,
         {2400, 1600},
         nullptr},
        {"1 x 5000 keeps width 1",
         "thin.gif",
         [] { return padded_png(png(picture(1, 5000)), 10'500'000); },
         "png",
         false,
         {1, 2400},
         nullptr},
        {"a large file that does not decode",
         "broken.png",
         [] { return png_header_only(100, 100, Bytes(12'000'000, 0x33)); },
         "",
         false,
         {},
         same("That image is too large (over 10 MB) to add.: bad zlib header")},
        // The pixel limit: 10000 x 10000 passes it (and fails because its 64
        // bytes of data cannot fill it), one column more is refused by it;
        // neither reaches the decoder.
        {"a picture at the pixel limit",
         "limit.png",
         [] { return padded_png(png_header_only(10'000, 10'000, Bytes(64, 0x33)), 10'100'000); },
         "",
         false,
         {},
         same("That image is too large (over 10 MB) to add.: the picture's data is cut short")},
        {"a picture past the pixel limit",
         "past.png",
         [] { return padded_png(png_header_only(10'001, 10'000, Bytes(64, 0x33)), 10'100'000); },
         "",
         false,
         {},
         same("That image is too large (over 10 MB) to add.: the picture is too large to decode")},
        {"a decompression bomb is refused before decoding",
         "bomb.png",
         [] { return padded_png(png_header_only(50'000, 50'000, Bytes(64, 0)), 10'100'000); },
         "",
         false,
         {},
         same("That image is too large (over 10 MB) to add.: the picture is too large to decode")},
    };
    // Each row gets its own temporary folder, so a copy left by one row can't satisfy the next
    // row's checks. A row with no bytes writes no source, which gives the missing-file case.
    for (const AddRow& r : rows) {
        SCOPED_TRACE(r.name);
        desktop_test::TempDir dir;
        const fs::path source = dir.path / "from" / r.file;
        const fs::path folder = dir.path / "local" / "screenshots";
        if (r.bytes) write(source, r.bytes());
        auto stored = images::add_image(source, folder);
        if (r.error) {
            ASSERT_FALSE(stored.ok());
            EXPECT_EQ(stored.error().full_text(), r.error(source));
            // The folder may be missing or empty, but it must hold no copy.
            EXPECT_FALSE(fs::exists(folder) && !fs::is_empty(folder));  // nothing was written
            continue;
        }
        // On success the copy sits directly in the given folder. Its name follows the copy-name
        // form with the stored extension, so "Holiday.JPEG" is stored as .jpg, and re-encoded
        // files such as "thin.gif" are stored as .png.
        ASSERT_TRUE(stored.ok()) << stored.error().full_text();
        EXPECT_EQ(stored->parent_path(), folder);
        const std::regex form("added-[0-9]+-[0-9a-f]{6}\\." + std::string(r.stored_extension));
        EXPECT_TRUE(std::regex_match(stored->filename().string(), form)) << *stored;
        EXPECT_EQ(mode_of(*stored), 0600u);
        EXPECT_EQ(mode_of(folder), 0700u);
        // A copy that keeps the source must match it byte for byte. A re-encoded copy must be a
        // PNG whose header gives the expected size.
        if (r.unchanged) {
            EXPECT_TRUE(read(*stored) == read(source));
        } else {
            const Bytes copy = read(*stored);
            EXPECT_EQ(assets::guess_format(copy), assets::PictureFormat::Png);
            EXPECT_EQ(size_of(copy), r.stored_size);
        }
    }
}

// "blocker" is a plain file, so neither a folder below it nor a folder in its place can be
// created. Both cases expect the same "Not a directory" text with the requested folder's path.
TEST(ImageStore, FolderThatCannotBeCreated) {
    desktop_test::TempDir dir;
    write(dir.path / "a.png", png(picture(4, 4)));
    write(dir.path / "blocker", {'x'});
    const struct {
        const char* name;
        fs::path folder;
    } rows[] = {
        {"a file on the way", dir.path / "blocker" / "screenshots"},
        {"a file in its place", dir.path / "blocker"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        auto stored = images::add_image(dir.path / "a.png", r.folder);
        ASSERT_FALSE(stored.ok());
        EXPECT_EQ(stored.error().full_text(), "creating " + r.folder.string() + ": Not a directory");
    }
}

// b.gif holds PNG bytes: only its name is judged by the extension check, and the content passes as
// a picture.
TEST(ImageStore, AddImagesKeepsPicturesOnly) {
    desktop_test::TempDir dir;
    const fs::path folder = dir.path / "shots";
    write(dir.path / "a.png", png(picture(8, 8)));
    write(dir.path / "b.gif", png(picture(9, 9)));
    write(dir.path / "scan.bmp", bmp(4, 4));
    write(dir.path / "notes.png", {'n', 'o'});
    const auto p = [&](const char* name) { return dir.path / name; };

    // An empty list succeeds with no copies; it does not get the refusal that a list of only
    // unsupported files gets.
    auto none = images::add_images({}, folder);
    ASSERT_TRUE(none.ok());
    EXPECT_TRUE(none->empty());

    std::vector<fs::path> bmp_only = {p("scan.bmp")};
    auto refused = images::add_images(bmp_only, folder);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().full_text(), "Only PNG, JPEG, GIF and WebP images can be added.");

    std::vector<fs::path> mixed = {p("scan.bmp"), p("a.png"), p("b.gif")};
    auto added = images::add_images(mixed, folder);
    ASSERT_TRUE(added.ok());
    ASSERT_EQ(added->size(), 2u);  // in order, the BMP passed over without a word
    EXPECT_TRUE(read((*added)[0]) == read(p("a.png")));
    EXPECT_TRUE(read((*added)[1]) == read(p("b.gif")));

    // The first failing file ends the run; the copy made before it stays.
    desktop_test::TempDir other;
    std::vector<fs::path> failing = {p("a.png"), p("notes.png"), p("b.gif")};
    auto failed = images::add_images(failing, other.path);
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error().full_text(), "notes.png isn't a picture Pyrvane can read.");
    // Only a.png's copy is there: b.gif comes after the failing notes.png and is never reached.
    EXPECT_EQ(std::distance(fs::directory_iterator(other.path), fs::directory_iterator()), 1);
}

}  // namespace
