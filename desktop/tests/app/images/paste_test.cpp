// Pasting into the attachments from what the clipboard offers: copied files,
// text, a copied picture, and the pictures that do not read.
#include "app/images/paste.h"

#include <gtest/gtest.h>

#include "picture_files.h"
#include "support/clipboard_owner.h"
#include "support/own_xvfb.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace images_test;

// Feeds hand-built clipboard offers (copied files, text, picture bytes) straight to the paste,
// with no display involved.
TEST(Paste, Offers) {
    desktop_test::TempDir dir;
    const fs::path a = dir.path / "a.png", b = dir.path / "b.JPG", doc = dir.path / "doc.txt";
    write(a, png(picture(20, 10)));
    write(b, jpeg(picture(30, 15)));
    write(doc, {'d'});
    const Bytes good = png(picture(64, 32, 10));
    struct Row {
        const char* name;
        os::ClipboardOffer offer;
        std::vector<std::pair<int, int>> stored;  // sizes of the copies, in order
        // The error is compared as a whole, causes included, through full_text().
        std::string error;                        // the whole text; empty: no failure
    };
    // Offers are {files, text, picture}: copied files skip doc.txt and keep a.png and b.JPG in
    // order, so the upper-case extension is accepted.
    const Row rows[] = {
        {"nothing on the clipboard", {}, {}, ""},
        {"copied pictures", {{a, doc, b}, "", std::nullopt}, {{20, 10}, {30, 15}}, ""},
        {"copied documents only", {{doc, dir.path / "report.pdf"}, "", std::nullopt}, {}, ""},
        {"text", {{}, "hello", std::nullopt}, {}, ""},
        {"a picture", {{}, "", good}, {{64, 32}}, ""},
        {"a WebP picture", {{}, "", webp(picture(12, 7))}, {{12, 7}}, ""},
        {"an empty picture", {{}, "", Bytes{}}, {}, "the clipboard's picture couldn't be read"},
        {"a truncated picture",
         {{}, "", cut(good, good.size() / 2)},
         {},
         "the clipboard's picture couldn't be read"},
        {"a decompression bomb",
         {{}, "", png_header_only(40'000, 40'000, Bytes(64, 0))},
         {},
         "the clipboard's picture couldn't be read"},
        // The first failing file ends the paste.
        {"a missing copied picture",
         {{dir.path / "gone.png", a}, "", std::nullopt},
         {},
         "reading " + (dir.path / "gone.png").string() + ": No such file or directory"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A new output folder per row, so the check that a failure creates no screenshots folder
        // is not fooled by an earlier row.
        desktop_test::TempDir out;
        auto stored = images::paste_clipboard_picture(r.offer, out.path / "screenshots");
        if (!r.error.empty()) {
            ASSERT_FALSE(stored.ok());
            EXPECT_EQ(stored.error().full_text(), r.error);
            // A failed paste leaves no folder behind, even for the missing file listed ahead of a
            // readable one.
            EXPECT_FALSE(fs::exists(out.path / "screenshots"));
            continue;
        }
        ASSERT_TRUE(stored.ok()) << stored.error().full_text();
        std::vector<std::pair<int, int>> sizes;
        for (const fs::path& p : *stored) sizes.push_back(size_of(read(p)));
        EXPECT_EQ(sizes, r.stored);
    }
}

// The whole paste with a real owner of the clipboard: xclip on a display of
// the test's own, read by the clipboard reader, stored as copies.
TEST(Paste, FromAnotherProgram) {
    // Runs the same paste through a real X clipboard: xclip owns the selection on a private
    // display and the clipboard reader builds the offer.
    desktop_test::TempDir dir;
    const fs::path shot = dir.path / "shot.png", photo = dir.path / "photo.jpeg",
                   doc = dir.path / "notes.txt";
    const Bytes good = png(picture(48, 24, 10));
    write(shot, good);
    write(photo, jpeg(picture(30, 20)));
    write(doc, {'h', 'i'});
    const fs::path truncated = dir.path / "truncated.png";
    write(truncated, cut(good, good.size() / 2));
    // xclip serves a file's bytes, so each URI list is written to disk as the content to offer.
    auto uri_list = [&](const fs::path& file, const std::string& list) {
        write(file, Bytes(list.begin(), list.end()));
        return file;
    };
    // CRLF-separated list mixing a local picture, a web address and a text document; only the
    // photo, 30 x 20, is expected to be stored.
    const fs::path uris =
        uri_list(dir.path / "uris", "file://" + photo.string() + "\r\nhttps://example.com/x.png\r\nfile://" +
                                        doc.string() + "\r\n");
    const fs::path missing =
        uri_list(dir.path / "missing", "file://" + (dir.path / "gone.png").string() + "\n");
    struct Row {
        const char* name;
        // With no type, xclip offers the file as plain text, which pastes nothing and reports no
        // error.
        std::string type;  // empty: xclip's text targets
        fs::path file;
        std::vector<std::pair<int, int>> stored;
        std::string error;
    };
    const Row rows[] = {
        {"a PNG picture", "image/png", shot, {{48, 24}}, ""},
        {"copied files: the picture is added, another address and a document are passed over",
         "text/uri-list",
         uris,
         {{30, 20}},
         ""},
        {"a copied picture that is gone",
         "text/uri-list",
         missing,
         {},
         "reading " + (dir.path / "gone.png").string() + ": No such file or directory"},
        {"plain text", "", doc, {}, ""},
        {"a truncated PNG", "image/png", truncated, {}, "the clipboard's picture couldn't be read"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // A display per case: the next owner never meets the last one.
        desktop_test::OwnXvfb xvfb;
        if (!xvfb.running()) GTEST_SKIP() << xvfb.failure();
        auto owner = desktop_test::start_xclip(xvfb.display(), r.type, r.file);
        ASSERT_TRUE(owner.ok()) << owner.error().full_text();
        desktop_test::TempDir out;
        // Reads whatever the owner offers on that display, then stores copies under this row's own
        // output folder.
        auto stored = images::paste_clipboard_picture(os::read_clipboard_for_paste(xvfb.display()),
                                                      out.path / "screenshots");
        // Here a failure is checked by its text only; the folder check is left to the Offers test.
        if (!r.error.empty()) {
            ASSERT_FALSE(stored.ok());
            EXPECT_EQ(stored.error().full_text(), r.error);
            continue;
        }
        ASSERT_TRUE(stored.ok()) << stored.error().full_text();
        std::vector<std::pair<int, int>> sizes;
        for (const fs::path& p : *stored) sizes.push_back(size_of(read(p)));
        EXPECT_EQ(sizes, r.stored);
    }
}

}  // namespace
