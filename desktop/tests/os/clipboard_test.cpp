// Reading the clipboard for a paste: the file list of a "text/uri-list", the
// order in which a paste takes files, text and pictures, and the whole read
// against real owners on a display of the test's own.
#include "os/clipboard.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <random>

#include "support/clipboard_owner.h"
#include "support/own_xvfb.h"
#include "support/temp_dir.h"

namespace {

using namespace std::string_literals;
using Paths = std::vector<std::filesystem::path>;

TEST(ClipboardFileList, TakesLocalFilesDecodedAndInOrder) {
    // The rows accept an empty or localhost host in any case, a scheme in any case, the
    // single-slash form, CRLF or LF line ends and surrounding blanks. A fragment or query is
    // dropped from the path.
    const struct {
        const char* list;
        Paths files;
    } cases[] = {
        {"file:///home/u/a.png", {"/home/u/a.png"}},
        {"file:///home/u/a.png\r\nfile:///tmp/b.jpg\r\n", {"/home/u/a.png", "/tmp/b.jpg"}},
        {"file:///a.png\nfile:///b.png\n", {"/a.png", "/b.png"}},  // LF alone
        {"file:///tmp/a%20b%C3%A9.png", {"/tmp/a b\xc3\xa9.png"}},
        {"file:///tmp/100%25.png", {"/tmp/100%.png"}},
        {"file://localhost/tmp/a.png\r\nfile://LocalHost/tmp/b.png", {"/tmp/a.png", "/tmp/b.png"}},
        {"FILE:///tmp/a.png", {"/tmp/a.png"}},
        {"file:/tmp/a.png", {"/tmp/a.png"}},
        {"file:///tmp/a.png#frag\r\nfile:///tmp/b.png?x=1", {"/tmp/a.png", "/tmp/b.png"}},
        {"  file:///tmp/a.png  \r\n", {"/tmp/a.png"}},
        // Comments, blank lines, other schemes and other hosts are skipped.
        {"# copied\r\n\r\nhttp://example.com/a.png\r\nfile:///tmp/a.png\r\n", {"/tmp/a.png"}},
        {"file://server/share/a.png\r\nfile:///tmp/a.png", {"/tmp/a.png"}},
        {"https://example.com/x\r\nmailto:a@b.c", {}},
        // Entries that are not absolute paths once decoded.
        {"file:relative.png\r\nfile://localhost\r\nfile://", {}},
        // Broken escapes and a NUL skip their entry only.
        {"file:///tmp/a%zz.png\r\nfile:///tmp/b%2.png\r\nfile:///tmp/c%\r\nfile:///tmp/d%00.png\r\nfile:///"
         "ok",
         {"/ok"}},
        {"", {}},
        {"\r\n\r\n", {}},
    };
    // SCOPED_TRACE prints the list under test, so a failing row shows its input.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        EXPECT_EQ(os::files_of_uri_list(c.list), c.files);
    }
}

// The second argument is this computer's own host name, matched in any case. Without it, only an
// empty host or localhost counts, so the same list yields no files.
TEST(ClipboardFileList, TakesThisComputersOwnName) {
    const std::string list = "file://desk/tmp/a.png\r\nfile://DESK/tmp/b.png\r\nfile://other/tmp/c.png";
    EXPECT_EQ(os::files_of_uri_list(list, "desk"), (Paths{"/tmp/a.png", "/tmp/b.png"}));
    EXPECT_EQ(os::files_of_uri_list(list), Paths{});
}

// offer_in_paste_order tries files first, then text, then pictures, and stops at the first kind
// that yields something. The fetch callback is called only for targets in the offered list.
// fetched records every call, so the test also checks that nothing extra was asked for.
TEST(ClipboardPasteOrder, TakesTheFirstKindThereAndFetchesNothingAfter) {
    using Data = std::map<std::string, std::string>;  // what each target gives; missing: the fetch fails
    const std::string png = "\x89PNG\r\n\x1a\nrest";
    // files, text and picture are the expected offer, and fetched is the exact order of fetch
    // calls.
    const struct {
        const char* name;
        std::vector<std::string> targets;
        Data data;
        Paths files;
        std::string text;
        std::optional<std::string> picture;
        std::vector<std::string> fetched;
    } cases[] = {
        {"files first",
         {"TARGETS", "image/png", "UTF8_STRING", "text/uri-list"},
         {{"text/uri-list", "file:///tmp/a.png\r\n"}, {"UTF8_STRING", "a.png"}, {"image/png", png}},
         {"/tmp/a.png"},
         "",
         std::nullopt,
         {"text/uri-list"}},
        {"a list without files gives way to text",
         {"text/uri-list", "UTF8_STRING"},
         {{"text/uri-list", "https://example.com/\r\n"}, {"UTF8_STRING", "https://example.com/"}},
         {},
         "https://example.com/",
         std::nullopt,
         {"text/uri-list", "UTF8_STRING"}},
        {"a failed list counts as none",
         {"text/uri-list", "UTF8_STRING"},
         {{"UTF8_STRING", "hello"}},
         {},
         "hello",
         std::nullopt,
         {"text/uri-list", "UTF8_STRING"}},
        {"text before a picture",
         {"image/png", "UTF8_STRING"},
         {{"UTF8_STRING", "caption"}, {"image/png", png}},
         {},
         "caption",
         std::nullopt,
         {"UTF8_STRING"}},
        {"empty or failed text gives way to the next text target",
         {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"},
         {{"UTF8_STRING", ""}, {"text/plain", "plain"}},
         {},
         "plain",
         std::nullopt,
         {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}},
        {"empty text gives way to the picture",
         {"UTF8_STRING", "image/png"},
         {{"UTF8_STRING", ""}, {"image/png", png}},
         {},
         "",
         png,
         {"UTF8_STRING", "image/png"}},
        {"PNG first among pictures",
         {"image/bmp", "image/jpeg", "image/png"},
         {{"image/bmp", "BM"}, {"image/jpeg", "\xff\xd8"}, {"image/png", png}},
         {},
         "",
         png,
         {"image/png"}},
        {"a failed PNG gives way to another picture",
         {"image/png", "image/gif"},
         {{"image/gif", "GIF89a"}},
         {},
         "",
         "GIF89a",
         {"image/png", "image/gif"}},
        {"a picture type the decoder does not read is not fetched",
         {"image/tiff", "image/x-icon"},
         {{"image/tiff", "II*"}, {"image/x-icon", "ico"}},
         {},
         "",
         std::nullopt,
         {}},
        {"targets that are not offered are never fetched",
         {"TARGETS"},
         {{"UTF8_STRING", "stale"}, {"image/png", png}},
         {},
         "",
         std::nullopt,
         {}},
        {"nothing fetched gives an empty offer",
         {"text/uri-list", "UTF8_STRING", "image/png"},
         {},
         {},
         "",
         std::nullopt,
         {"text/uri-list", "UTF8_STRING", "image/png"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> fetched;
        // The callback looks the target up in data. A missing key returns nullopt, which the code
        // under test treats as a failed fetch.
        auto offer =
            os::offer_in_paste_order(c.targets, [&](const std::string& target) -> std::optional<std::string> {
                fetched.push_back(target);
                auto it = c.data.find(target);
                if (it == c.data.end()) return std::nullopt;
                return it->second;
            });
        EXPECT_EQ(offer.files, c.files);
        EXPECT_EQ(offer.text, c.text);
        // Presence is compared first so that the byte comparison below only runs when both sides
        // hold a picture.
        ASSERT_EQ(offer.picture.has_value(), c.picture.has_value());
        if (c.picture) {
            EXPECT_EQ(std::string(offer.picture->begin(), offer.picture->end()), *c.picture);
        }
        EXPECT_EQ(fetched, c.fetched);
    }
}

// Starts a private virtual X display. For each case, xclip owns the clipboard with a file's bytes,
// and read_clipboard_for_paste must return them as the right kind.
TEST(ClipboardRead, ReadsWhatTheOwnerOffers) {
    desktop_test::OwnXvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.failure();
    desktop_test::TempDir dir;

    // The fixed seed gives the large picture the same bytes on every run.
    std::mt19937 gen(11);
    std::string large = "\x89PNG\r\n\x1a\n";
    large.resize(5u << 20);  // several MB: xclip sends it as INCR
    // The first 8 bytes keep the header set above; everything after them is filled from gen.
    for (std::size_t i = 8; i < large.size(); ++i) large[i] = static_cast<char>(gen() & 0xff);
    // The s suffix makes a std::string that keeps the embedded NUL bytes; a plain char pointer
    // would stop at the first one.
    const std::string small = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s + "tail";

    const struct {
        const char* name;
        const char* type;  // xclip's -t; empty: its text targets
        std::string bytes;
        Paths files;
        std::string text;
        std::optional<std::string> picture;
    } cases[] = {
        {"a picture", "image/png", small, {}, "", small},
        {"a large picture", "image/png", large, {}, "", large},
        {"files",
         "text/uri-list",
         "file:///tmp/a%20b.png\r\nhttp://example.com/c.png\r\nfile:///tmp/d.txt\r\n",
         {"/tmp/a b.png", "/tmp/d.txt"},
         "",
         std::nullopt},
        {"text", "", "some words\n", {}, "some words\n", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        desktop_test::write_file(dir.path / "content", c.bytes);
        // An empty type lets xclip offer its own text targets.
        auto owner = desktop_test::start_xclip(xvfb.display(), c.type, dir.path / "content");
        ASSERT_TRUE(owner.ok()) << owner.error().message;
        const os::ClipboardOffer offer = os::read_clipboard_for_paste(xvfb.display());
        EXPECT_EQ(offer.files, c.files);
        EXPECT_EQ(offer.text, c.text);
        ASSERT_EQ(offer.picture.has_value(), c.picture.has_value());
        if (c.picture) {
            // Compared as a flag: a failure would print megabytes.
            EXPECT_TRUE(std::string(offer.picture->begin(), offer.picture->end()) == *c.picture);
        }
        // Killing and reaping the owner, then waiting until no owner is seen, keeps the next case
        // from reading this case's data.
        owner->kill();
        owner->reap();
        ASSERT_TRUE(desktop_test::wait_for_clipboard_owner(xvfb.display(), false));
    }
}

// read_clipboard_for_paste never fails outright. An unreachable display ":", a display with no
// clipboard owner and an owner that never answers each give an empty offer.
TEST(ClipboardRead, NoDisplayNoOwnerOrASilentOwnerGiveAnEmptyOffer) {
    auto empty = [](const os::ClipboardOffer& o) { return o.files.empty() && o.text.empty() && !o.picture; };
    EXPECT_TRUE(empty(os::read_clipboard_for_paste(":")));

    desktop_test::OwnXvfb xvfb;
    ASSERT_TRUE(xvfb.running()) << xvfb.failure();
    EXPECT_TRUE(empty(os::read_clipboard_for_paste(xvfb.display())));

    desktop_test::SilentClipboardOwner owner(xvfb.display());
    ASSERT_TRUE(owner.ok()) << owner.failure();
    // Waiting until the silent owner holds the clipboard makes sure the read below really meets
    // it.
    ASSERT_TRUE(desktop_test::wait_for_clipboard_owner(xvfb.display()));
    // The read is timed to show that it gives up on its own instead of waiting for the owner.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(empty(os::read_clipboard_for_paste(xvfb.display())));
    // One 2 s deadline, with room for a busy machine, not a wait for ever.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
