// Point & Ask's screenshots: the crop and its clamping, the exclude file's
// new content, and where a picture handed to an agent is written (inside
// the project only where git ignores it), with git missing, slow, failing
// or unreadable, and with a repository whose own programs must not run.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "app/shots/crop.h"
#include "app/shots/git.h"
#include "app/shots/lanczos.h"
#include "app/shots/project_copy.h"
#include "platform/helper_runner.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "ui/assets/picture_codec.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::read_file;
using desktop_test::ScopedEnv;
using desktop_test::TempDir;
using desktop_test::write_file;

// A w x h picture whose pixel (x, y) is (x, y, x + y, 255) modulo 256.
os::CapturedPicture gradient(std::uint32_t w, std::uint32_t h) {
    // Sizes the buffer once to w*h*4 bytes, four bytes per pixel in row-major order; the size_t
    // cast keeps w*h from wrapping in 32 bits before the multiply by 4.
    os::CapturedPicture p{w, h, {}};
    p.rgba.resize(std::size_t{w} * h * 4);
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x) {
            // A pixel starts at byte (y*w + x)*4. For example, in a 120-wide picture, pixel (7,
            // 11) starts at (11*120 + 7)*4 = 5308.
            std::uint8_t* px = &p.rgba[(std::size_t{y} * w + x) * 4];
            // The uint8_t casts wrap each channel modulo 256. The pictures in this file stay small
            // enough (at most 119 + 79 = 198 for blue) that every channel is its exact coordinate,
            // so a crop can be checked against where it came from.
            px[0] = static_cast<std::uint8_t>(x);
            px[1] = static_cast<std::uint8_t>(y);
            px[2] = static_cast<std::uint8_t>(x + y);
            px[3] = 255;
        }
    return p;
}

// Each rect is {x, y, w, h} and the picture is 100 x 50.
TEST(ShotsCrop, ClampsToThePicture) {
    struct Row {
        const char* name;
        shots::CropRect in;
        shots::CropRect out;
    };
    // A start past the edge is pulled back to the last column or row and the size shrinks to 1.
    // For example, x 5000 becomes 99 with width 1, so a crop wholly outside still yields one line
    // of pixels. A rect that runs over is cut at the edge: 90 + 500 becomes a width of 100 - 90 =
    // 10, and 40 + 500 becomes a height of 50 - 40 = 10.
    const Row rows[] = {
        {"inside", {10, 5, 30, 40}, {10, 5, 30, 40}},
        {"whole", {0, 0, 100, 50}, {0, 0, 100, 50}},
        {"past the right edge", {5000, 10, 30, 5}, {99, 10, 1, 5}},
        {"past the bottom", {10, 900, 5, 30}, {10, 49, 5, 1}},
        {"running over", {90, 40, 500, 500}, {90, 40, 10, 10}},
    };
    for (const Row& row : rows) {
        // Picture width and height come first, then the requested rect; the result is a checked
        // value that holds either the clamped rect or an error.
        auto c = shots::clamp_crop(100, 50, row.in);
        ASSERT_TRUE(c.ok()) << row.name;
        EXPECT_EQ(*c, row.out) << row.name;
    }
}

// Unlike a rect lying outside the picture, a zero width or height is refused rather than grown to
// one pixel.
TEST(ShotsCrop, NothingSelected) {
    EXPECT_EQ(shots::clamp_crop(100, 50, {0, 0, 0, 10}).error().message, "nothing selected");
    EXPECT_EQ(shots::clamp_crop(100, 50, {0, 0, 10, 0}).error().message, "nothing selected");
    // An empty picture gives the same, not an underflow.
    EXPECT_EQ(shots::clamp_crop(0, 50, {0, 0, 10, 10}).error().message, "nothing selected");
    // A default-constructed picture is 0 x 0, so crop_to_png reaches the same refusal before any
    // pixel is read.
    EXPECT_EQ(shots::crop_to_png(os::CapturedPicture{}, {0, 0, 10, 10}).error().message, "nothing selected");
}

TEST(ShotsCrop, CopiesExactlyTheSelectedPixels) {
    const os::CapturedPicture picture = gradient(120, 80);
    // The crop takes a 33 x 21 block starting at column 7, row 11, and encodes it as PNG.
    auto png = shots::crop_to_png(picture, {7, 11, 33, 21});
    ASSERT_TRUE(png.ok()) << png.error().full_text();
    auto back = assets::decode_picture(*png);
    ASSERT_TRUE(back.ok());
    ASSERT_EQ(back->width, 33);
    ASSERT_EQ(back->height, 21);
    // Every decoded pixel (x, y) must equal source pixel (7 + x, 11 + y), so blue is (7 + x) + (11
    // + y) = 18 + x + y. Checking every pixel makes an off-by-one row or column fail.
    for (int y = 0; y < 21; ++y)
        for (int x = 0; x < 33; ++x) {
            const std::uint8_t* px = back->pixel(x, y);
            ASSERT_EQ(px[0], 7 + x);
            ASSERT_EQ(px[1], 11 + y);
            ASSERT_EQ(px[2], 18 + x + y);
        }

    // The same from encoded bytes, and a past-the-edge crop is one column.
    auto whole = assets::encode_png_bytes(assets::Image{120, 80, picture.rgba});
    ASSERT_TRUE(whole.ok());
    // Cropping already-encoded bytes decodes them first. The result must be byte-identical to
    // crop_to_png's output, so both paths crop and encode the same way.
    auto again = shots::crop_image_bytes_to_png(*whole, {7, 11, 33, 21});
    ASSERT_TRUE(again.ok());
    EXPECT_EQ(*again, *png);
    // x = 500 lies past the 120-wide picture and clamps to column 119, leaving one column of the
    // full 80 rows.
    auto column = shots::crop_image_bytes_to_png(*whole, {500, 0, 10, 80});
    ASSERT_TRUE(column.ok());
    EXPECT_EQ(assets::decode_picture(*column)->width, 1);
    // Three arbitrary bytes are not a decodable picture, so the call returns an error instead of
    // an empty crop.
    EXPECT_FALSE(shots::crop_image_bytes_to_png(std::vector<std::uint8_t>{1, 2, 3}, {0, 0, 1, 1}).ok());
}

TEST(ShotsLanczos, ScalesKeepingFlatColoursAndEdges) {
    assets::Image flat{300, 200, {}};
    // Fills all 300*200 pixels with one opaque colour, four bytes at a time.
    for (int i = 0; i < 300 * 200; ++i) flat.rgba.insert(flat.rgba.end(), {200, 30, 90, 255});
    // 300 x 200 down to 160 x 106 is a non-integer factor (1.875). The checked points include the
    // four corners, where the filter's reach runs off the picture, and the flat colour must come
    // back exact there too.
    const assets::Image small = shots::lanczos3_resize(flat, 160, 106);
    ASSERT_EQ(small.width, 160);
    ASSERT_EQ(small.height, 106);
    for (int y : {0, 53, 105})
        for (int x : {0, 80, 159}) {
            const std::uint8_t* px = small.pixel(x, y);
            EXPECT_EQ(px[0], 200);
            EXPECT_EQ(px[1], 30);
            EXPECT_EQ(px[2], 90);
        }
    // A black half and a white half stay black and white away from the edge.
    assets::Image halves{400, 10, {}};
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 400; ++x) {
            // Columns 0 to 199 are black and 200 to 399 are white, on every row.
            const std::uint8_t v = x < 200 ? 0 : 255;
            halves.rgba.insert(halves.rgba.end(), {v, v, v, 255});
        }
    // This is a 4x reduction, so output column 10 covers input columns around 40 to 43 and column
    // 90 covers around 360 to 363. Both are far from the boundary at input column 200, so ringing
    // next to the edge cannot reach them.
    const assets::Image half = shots::lanczos3_resize(halves, 100, 5);
    EXPECT_EQ(half.pixel(10, 2)[0], 0);
    EXPECT_EQ(half.pixel(90, 2)[0], 255);
}

// exclude_with_block returns the new content for the exclude file, or nullopt when the file
// already has the ignore line and must be left alone.
TEST(ShotsExclude, AddsTheBlockOnlyWithoutTheLine) {
    const std::string block(shots::kIgnoreBlock);
    struct Row {
        const char* name;
        const char* old;
        std::optional<std::string> now;
    };
    // A line counts as present only when it matches exactly, with a trailing carriage return
    // dropped and a missing final line feed allowed. A leading slash, a trailing blank or a
    // missing slash make a different line, so the block is appended. A line feed is added before
    // the block when the old content lacks one.
    const Row rows[] = {
        {"empty", "", block},
        {"no final line feed", "*.log", "*.log\n" + block},
        {"final line feed", "*.log\n", "*.log\n" + block},
        {"already there", "a\n.pyrvane/\nb\n", std::nullopt},
        {"there with a carriage return", "a\r\n.pyrvane/\r\n", std::nullopt},
        {"last line without feed", "a\n.pyrvane/", std::nullopt},
        {"leading slash", "/.pyrvane/\n", "/.pyrvane/\n" + block},
        {"trailing blank", ".pyrvane/ \n", ".pyrvane/ \n" + block},
        {"no slash", ".pyrvane\n", ".pyrvane\n" + block},
    };
    // The comparison covers both the optional's presence and the full text.
    for (const Row& row : rows) EXPECT_EQ(shots::exclude_with_block(row.old), row.now) << row.name;
}

// git_argv places two -c overrides before -C and the subcommand. With hooksPath at /dev/null no
// hook script is found, and with fsmonitor off no monitor program configured in the repository is
// started.
TEST(ShotsGit, ArgvTurnsOffTheRepositorysPrograms) {
    auto argv = shots::git_argv("/p", {"check-ignore", "--quiet", "--", "x"});
    EXPECT_EQ(argv, (std::vector<std::string>{"-c", "core.hooksPath=/dev/null", "-c", "core.fsmonitor=false",
                                              "-C", "/p", "check-ignore", "--quiet", "--", "x"}));
}

// Runs git (the real one) in `dir`.
std::string git(const fs::path& dir, std::vector<std::string> args) {
    // This helper runs git with none of those overrides. It only sets up and inspects repositories
    // for the tests.
    platform::HelperCommand c;
    c.program = "git";
    c.args = {"-C", dir.string()};
    c.args.insert(c.args.end(), args.begin(), args.end());
    // The run is limited to 20 seconds.
    auto out = platform::run_helper(c, std::chrono::seconds(20));
    // A failure is reported without stopping the test, and an empty string is returned in place of
    // stdout.
    EXPECT_TRUE(out.ok() && out->status == 0) << (out.ok() ? out->stderr : out.error().full_text());
    return out.ok() ? out->stdout : "";
}

fs::path new_repository(const fs::path& dir) {
    // The directory must exist before git init can run inside it through -C.
    fs::create_directories(dir);
    git(dir, {"init", "-q"});
    return dir;
}

// A missing path counts as 0 entries. Without this check, directory_iterator would throw on a
// missing directory.
std::size_t files_in(const fs::path& dir) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return 0;
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

// A few arbitrary bytes. Saved files are compared with them byte for byte, so they only need to
// come back unchanged.
const std::vector<std::uint8_t> kPng = {0x89, 'P', 'N', 'G', 1, 2, 3};

TEST(ShotsProjectCopy, IntoAnIgnoredFolderOfTheRepository) {
    TempDir tmp;
    const fs::path project = new_repository(tmp.path / "project");
    const fs::path fallback = tmp.path / "screenshots";
    // The exclude file is written without a final line feed, so the block must be appended after
    // an added one.
    write_file(project / ".git/info/exclude", "# mine\n*.log");

    auto first = shots::save_into_project(kPng, project, fallback);
    ASSERT_TRUE(first.ok()) << first.error().full_text();
    // The returned folder is expected in resolved form, so the expected value is canonicalised to
    // match any symlink in the temp path.
    EXPECT_EQ(first->parent_path(), fs::canonical(project / ".pyrvane/shots"));
    const std::string name = first->filename().string();
    // The name is "point-" (6 characters) plus a 36-character middle plus ".png" (4 characters),
    // which is 46 in all.
    EXPECT_TRUE(name.starts_with("point-") && name.ends_with(".png") && name.size() == 6 + 36 + 4) << name;
    EXPECT_EQ(read_file(*first), std::string(kPng.begin(), kPng.end()));
    auto second = shots::save_into_project(kPng, project, fallback);
    ASSERT_TRUE(second.ok());
    // A second save of the same bytes gets a new name, so earlier pictures are never overwritten.
    EXPECT_NE(*first, *second);
    // The block appears once after two saves: the second save finds the line present and leaves
    // the file unchanged.
    EXPECT_EQ(read_file(project / ".git/info/exclude"), "# mine\n*.log\n" + std::string(shots::kIgnoreBlock));
    EXPECT_EQ(files_in(fallback), 0u);
    // An empty porcelain status shows that the saved pictures are ignored and that nothing else in
    // the working tree changed.
    EXPECT_EQ(git(project, {"status", "--porcelain"}), "");
}

TEST(ShotsProjectCopy, FallsBackOutsideARepositoryOrWithoutAProject) {
    TempDir tmp;
    const fs::path fallback = tmp.path / "screenshots";
    fs::create_directories(tmp.path / "plain");
    ScopedEnv env;
    // The ceiling stops git from searching above the temp directory, so a repository enclosing it
    // cannot make "plain" look like part of one.
    env.set("GIT_CEILING_DIRECTORIES", tmp.path.string());
    // The three cases are no project, an existing plain directory, and a directory that does not
    // exist.
    for (std::optional<fs::path> project :
         {std::optional<fs::path>{}, std::optional<fs::path>{tmp.path / "plain"},
          std::optional<fs::path>{tmp.path / "missing"}}) {
        auto saved = shots::save_into_project(kPng, project, fallback);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->parent_path(), fallback);
    }
    // A folder that is not a repository gets nothing created inside it.
    EXPECT_FALSE(fs::exists(tmp.path / "plain/.pyrvane"));
    // All three saves land in the fallback, each under its own name.
    EXPECT_EQ(files_in(fallback), 3u);
}

TEST(ShotsProjectCopy, ALinkOutOfTheProjectFallsBack) {
    TempDir tmp;
    const fs::path fallback = tmp.path / "screenshots";
    const fs::path outside = tmp.path / "outside";
    fs::create_directories(outside / "shots");
    // A linked shots folder, and a linked .pyrvane whose shots is not there yet.
    const fs::path a = new_repository(tmp.path / "a");
    fs::create_directories(a / ".pyrvane");
    // In project a, the shots folder itself is a symlink to a directory outside the project.
    fs::create_directory_symlink(outside / "shots", a / ".pyrvane/shots");
    const fs::path b = new_repository(tmp.path / "b");
    // In project b, the whole dot folder is a link, created before its target exists. The target
    // is made next, so the link resolves but has no shots folder inside it yet.
    fs::create_directory_symlink(outside / "b", b / ".pyrvane");
    fs::create_directories(outside / "b");
    for (const fs::path& project : {a, b}) {
        auto saved = shots::save_into_project(kPng, project, fallback);
        ASSERT_TRUE(saved.ok());
        EXPECT_EQ(saved->parent_path(), fallback) << project;
    }
    // Nothing was written through either link.
    EXPECT_EQ(files_in(outside / "shots"), 0u);
    EXPECT_EQ(files_in(outside / "b"), 0u);
}

TEST(ShotsProjectCopy, TheRepositorysProgramsNeverRun) {
    TempDir tmp;
    const fs::path project = new_repository(tmp.path / "project");
    const fs::path marker = tmp.path / "marker";
    const fs::path script = tmp.path / "touch-marker";
    // Any run of this script leaves the marker file behind, which is how the test detects that a
    // repository program was run.
    write_file(script, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    // These hooks would run on checkout, index changes, ref updates and commits. Each one touches
    // the marker.
    for (const char* hook : {"post-checkout", "post-index-change", "reference-transaction", "pre-commit"}) {
        write_file(project / ".git/hooks" / hook, "#!/bin/sh\ntouch '" + marker.string() + "'\n");
        fs::permissions(project / ".git/hooks" / hook, fs::perms::owner_all);
    }
    // The repository's own config now names the script as its filesystem monitor, so a git call
    // without core.fsmonitor=false would run it.
    git(project, {"config", "core.fsmonitor", script.string()});

    auto saved = shots::save_into_project(kPng, project, tmp.path / "screenshots");
    ASSERT_TRUE(saved.ok());
    // The picture went into the project's shots folder, two levels under the dot folder.
    EXPECT_EQ(saved->parent_path().parent_path().filename(), ".pyrvane");
    // The marker is absent, so neither a hook nor the monitor ran during the save.
    EXPECT_FALSE(fs::exists(marker));
    // This check turns the monitor off for its own call; otherwise the check itself would create
    // the marker.
    EXPECT_EQ(git(project, {"-c", "core.fsmonitor=false", "status", "--porcelain"}), "");
}

TEST(ShotsProjectCopy, AGitThatCannotAnswerMeansTheFallback) {
    TempDir tmp;
    const fs::path project = new_repository(tmp.path / "project");
    const fs::path fallback = tmp.path / "screenshots";
    const fs::path bin = tmp.path / "bin";
    fs::create_directories(bin);
    struct Row {
        const char* name;
        // A null script means no git file exists in the PATH directory at all.
        const char* script;  // none: no git on the PATH
    };
    // The slow git sleeps 5 seconds. The last row prints output the row calls not UTF-8 while
    // exiting with success. Every row must still land in the fallback.
    const Row rows[] = {
        {"missing", nullptr},
        {"slow", "#!/bin/sh\nexec /bin/sleep 5\n"},
        {"failing", "#!/bin/sh\nexit 1\n"},
        {"not UTF-8", "#!/bin/sh\nprintf '/tmp/\\377\\376'\nexit 0\n"},
    };
    for (const Row& row : rows) {
        // This clears the previous row's script. fs::remove returns false without throwing when
        // the file is missing.
        fs::remove(bin / "git");
        if (row.script) {
            write_file(bin / "git", row.script);
            fs::permissions(bin / "git", fs::perms::owner_all);
        }
        ScopedEnv env;
        // PATH holds only the test directory, so the real git cannot be found. ScopedEnv restores
        // PATH when each iteration ends.
        env.set("PATH", bin.string());
        auto saved = shots::save_into_project(kPng, project, fallback);
        ASSERT_TRUE(saved.ok()) << row.name;
        EXPECT_EQ(saved->parent_path(), fallback) << row.name;
    }
    // No case created the dot folder in the project.
    EXPECT_FALSE(fs::exists(project / ".pyrvane"));
}

TEST(ShotsProjectCopy, AFallbackThatCannotBeWrittenIsTheError) {
    TempDir tmp;
    write_file(tmp.path / "file", "x");
    // With no project the save goes straight to the fallback. Its parent is a regular file, so the
    // directory cannot be created and that failure becomes the result.
    auto saved = shots::save_into_project(kPng, std::nullopt, tmp.path / "file/screenshots");
    ASSERT_FALSE(saved.ok());
    EXPECT_TRUE(saved.error().message.starts_with("creating ")) << saved.error().message;
}

}  // namespace
