// The update install: the archive and program checks, the self-check of the
// new desktop against its engine, and the switch into a release folder,
// against a fake release source on loopback.
#include "updater/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>

#include "support/http_fake.h"
#include "updater/bundle.h"
#include "updater/bundle_support.h"
#include "updater/checksum.h"
#include "updater/install_launcher.h"

namespace {

namespace fs = std::filesystem;
using namespace desktop_test;

const std::string kAsset = "Vesmark-Pyrvane-linux-x86_64.tar.gz";

// Sorted so comparisons do not depend on directory order; the error_code overload turns a missing
// folder into an empty list instead of an exception.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir, ec)) out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// What the steps after the rename were called with.
struct AfterLog {
    std::vector<fs::path> launcher;
    std::vector<fs::path> autostart;
    // Both callbacks record their argument and succeed. They capture this, so the AfterLog must
    // outlive the install that calls them; the tests check that the first gets the release folder
    // and the second the desktop program.
    updater::AfterInstall steps() {
        return {[this](const fs::path& folder) {
                    launcher.push_back(folder);
                    return pv::Status();
                },
                [this](const fs::path& program) {
                    autostart.push_back(program);
                    return pv::Status();
                }};
    }
};

// The fake source and the folders of one install.
struct InstallSetup {
    // The EnvGuard puts the variables back when the setup is destroyed, at the end of each case.
    TempDir dir;
    HttpFake fake;
    EnvGuard env;
    updater::Sources sources;
    // Only named here, not created: the install makes it, and one test checks it is still absent
    // after an early failure.
    fs::path releases() const { return dir.path / "local" / "releases"; }

    InstallSetup() {
        sources.site_folder = fake.base() + "/download/";
        sources.repository = fake.base() + "/repo";
        // The new desktop's self-check runs a real engine: its folders are ours.
        env.set("XDG_DATA_HOME", (dir.path / "data").string());
        env.set("XDG_CONFIG_HOME", (dir.path / "config").string());
        env.set("XDG_RUNTIME_DIR", (dir.path / "run").string());
        // These two are removed for the test's length and restored by env.
        env.set("LOCALAPPDATA", std::nullopt);
        env.set("APPDATA", std::nullopt);
        // Only the runtime folder is made beforehand; the data and config folders are left to the
        // code under test.
        fs::create_directories(dir.path / "run");
    }

    // Serves the bundle at download/version/asset and returns a SiteRelease whose digest is of
    // those same bytes, so the digest check passes and any failure comes from a later check.
    updater::Release serve_site(const std::string& bundle, const std::string& version = "0.6.17") {
        fake.answer("/download/" + version + "/" + kAsset, {200, bundle});
        return updater::SiteRelease{updater::sha256_hex(bundle), version,
                                    sources.site_folder + version + "/" + kAsset};
    }
};

// Per the cases, a listing is exact when each required name appears once, each optional name at
// most once and nothing else; order is free, but names match exactly, so "a/" and "A" are not "a".
// An empty listing is exact only when nothing is required.
TEST(BundleInstall, ListingIsExact) {
    using V = std::vector<std::string>;
    const V required = {"a", "b"};
    const V optional = {"c", "d"};
    struct Case {
        V entries;
        bool exact;
    };
    const Case cases[] = {
        {{"a", "b"}, true},
        {{"b", "a"}, true},
        {{"a", "b", "c"}, true},
        {{"a", "b", "c", "d"}, true},
        {{"a"}, false},
        {{"a", "b", "e"}, false},
        {{"a", "b", "b"}, false},
        {{"a", "b", "c", "c"}, false},
        {{"a", "b", "a/"}, false},
        {{"A", "b"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& e : c.entries) shown += e + ",";
        EXPECT_EQ(updater::archive_listing_is_exact(c.entries, required, optional), c.exact) << shown;
    }
    EXPECT_TRUE(updater::archive_listing_is_exact({}, {}, optional));
    EXPECT_FALSE(updater::archive_listing_is_exact({"c"}, {}, {}));
}

TEST(BundleInstall, NativeProgramCheck) {
    struct Case {
        const char* what;
        std::string bytes;
        bool native;
    };
    // Byte 16 is the low byte of the ELF type: the header sets 3, a position-independent program;
    // 2 is a fixed-address program and 1 an object. Both 2 and 3 are accepted.
    std::string exec = elf_header();
    exec[16] = 2;  // a fixed-address program
    std::string object = elf_header();
    object[16] = 1;  // a relocatable object, not a program
    const Case cases[] = {
        {"x86-64", elf_header(), true},
        {"x86-64 fixed address", exec, true},
        {"x86-64 with more bytes", elf_header() + std::string(4096, 'x'), true},
        {"32-bit i386", elf_header(1, 1, 3), false},
        {"32-bit class with x86-64 machine", elf_header(1, 1, 62), false},
        {"ARM64", elf_header(2, 1, 183), false},
        {"big-endian", elf_header(2, 2, 62), false},
        {"relocatable object", object, false},
        {"63 bytes", elf_header().substr(0, 63), false},
        {"empty", "", false},
        {"a Windows program", "MZ" + std::string(126, '\0'), false},
        {"a script", "#!/bin/sh\n" + std::string(100, '#'), false},
    };
    // Every rejection, whatever its cause, gives the same message.
    for (const auto& c : cases) {
        auto checked = updater::check_native_arch(c.bytes);
        EXPECT_EQ(checked.ok(), c.native) << c.what;
        if (!checked.ok()) {
            EXPECT_EQ(checked.error().message, "release program is not native to this Linux architecture")
                << c.what;
        }
    }
}

// Each case builds the small bundle, changes it, archives the listed entries and installs from the
// fake site; every failure must leave the releases folder empty and the launcher step uncalled.
TEST(BundleInstall, EachFailureLeavesNoStagingAndNoReleaseFolder) {
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> files;  // changes to the small bundle
        std::vector<std::string> entries;
        std::string error;
    };
    const std::vector<std::string> base = {"vesmark-pyrvane", "pyrvane-engine", "vesmark-pyrvane.png",
                                           "LICENSE"};
    // The base entries plus extra names, in that order.
    auto with = [&](std::vector<std::string> more) {
        std::vector<std::string> all = base;
        all.insert(all.end(), more.begin(), more.end());
        return all;
    };
    const std::string contents = "unexpected archive contents";
    const std::string not_native = "release program is not native to this Linux architecture";
    const Case cases[] = {
        {"an extra entry", [](const fs::path& d) { put_file(d / "README", "hi"); }, with({"README"}),
         contents},
        {"a folder entry", [](const fs::path& d) { fs::create_directory(d / "docs"); }, with({"docs"}),
         contents},
        {"a duplicate entry", nullptr, with({"LICENSE"}), contents},
        {"no LICENSE", nullptr, {"vesmark-pyrvane", "pyrvane-engine", "vesmark-pyrvane.png"}, contents},
        {"an entry in a subfolder",
         [](const fs::path& d) {
             // Files in a subfolder make the listing inexact even though the name ends in LICENSE.
             fs::create_directory(d / "sub");
             put_file(d / "sub" / "LICENSE", "x");
         },
         {"vesmark-pyrvane", "pyrvane-engine", "vesmark-pyrvane.png", "sub/LICENSE"},
         contents},
        {"a link",
         [](const fs::path& d) {
             // The listing stays exact, so the failure comes from the link check and carries its
             // own message.
             fs::remove(d / "LICENSE");
             fs::create_symlink("/etc/passwd", d / "LICENSE");
         },
         base, "release archive contains links or non-files"},
        {"a 32-bit bus program",
         [](const fs::path& d) { put_file(d / "vesmark-bus", elf_header(1, 1, 3), 0755); },
         with({"vesmark-bus"}), not_native},
        {"an ARM64 engine",
         [](const fs::path& d) { put_file(d / "pyrvane-engine", elf_header(2, 1, 183), 0755); }, base,
         not_native},
        {"a short desktop program",
         [](const fs::path& d) {
             // The literal is split because "\x7fE" would read E as a further hex digit; the
             // result is the four-byte ELF signature, too short for the 64-byte check.
             put_file(d / "vesmark-pyrvane",
                      "\x7f"
                      "ELF",
                      0755);
         },
         base, not_native},
        {"a speech program without its licence, for another processor",
         [](const fs::path& d) { put_file(d / "whisper-cli", elf_header(2, 1, 183), 0755); },
         with({"whisper-cli"}), not_native},
        {"an engine that is not executable",
         [](const fs::path& d) { put_file(d / "pyrvane-engine", elf_header(), 0644); }, base,
         "release program pyrvane-engine is not executable"},
        {"an engine speaking protocol 2",
         [](const fs::path& d) {
             // The project's real desktop program with a fake engine speaking protocol 2: every
             // file check passes, and only the desktop's self-check against its engine fails.
             copy_program(PV_DESKTOP_PROGRAM, d / "vesmark-pyrvane");
             copy_program(PV_FAKE_ENGINE_PROTOCOL2, d / "pyrvane-engine");
         },
         base, "updated desktop and engine are incompatible"},
    };
    // A fresh setup per case, so no folder, answer or environment variable carries over.
    for (const auto& c : cases) {
        InstallSetup s;
        fs::path files = s.dir.path / "bundle";
        fs::create_directories(files);
        small_bundle_files(files);
        if (c.files) c.files(files);
        std::string bundle = make_archive(files, c.entries);
        // An empty archive means bsdtar failed, which would turn the case into a false failure.
        ASSERT_FALSE(bundle.empty()) << c.what;
        AfterLog after;
        auto installed =
            updater::install_release(s.sources, s.serve_site(bundle), s.releases(), after.steps());
        ASSERT_FALSE(installed.ok()) << c.what;
        EXPECT_EQ(installed.error().full_text(), c.error) << c.what;
        // The failed install leaves the releases folder empty: no staging folder, no release
        // folder.
        EXPECT_EQ(names_in(s.releases()), std::vector<std::string>()) << c.what;
        EXPECT_TRUE(after.launcher.empty()) << c.what;
    }
}

// Bytes that bsdtar cannot read fail before any listing check, and nothing stays behind.
TEST(BundleInstall, NotAnArchive) {
    InstallSetup s;
    auto installed = updater::install_release(s.sources, s.serve_site("not a tar at all"), s.releases(), {});
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().full_text(), "invalid release archive");
    EXPECT_EQ(names_in(s.releases()), std::vector<std::string>());
}

TEST(BundleInstall, ProjectsOwnProgramsInstallIntoOneReleaseFolder) {
    InstallSetup s;
    fs::path files = s.dir.path / "bundle";
    fs::create_directories(files);
    small_bundle_files(files);
    copy_program(PV_DESKTOP_PROGRAM, files / "vesmark-pyrvane");
    copy_program(PV_ENGINE_PROGRAM, files / "pyrvane-engine");
    // The optional speech licence appears without any speech program, which the listing allows.
    put_file(files / "WHISPER-LICENSE", "speech licence\n");  // an optional entry alone
    const std::vector<std::string> entries = {"LICENSE", "WHISPER-LICENSE", "pyrvane-engine",
                                              "vesmark-pyrvane", "vesmark-pyrvane.png"};
    std::string bundle = make_archive(files, entries);
    ASSERT_FALSE(bundle.empty());

    // From the repository, with a checksum file in upper case and a name.
    std::string digest = updater::sha256_hex(bundle);
    // Upper case and a trailing name, as in sha256sum output, both pass the checksum reading.
    std::transform(digest.begin(), digest.end(), digest.begin(),
                   [](unsigned char c) { return std::toupper(c); });
    const std::string download = "/repo/releases/download/v0.6.17/" + kAsset;
    s.fake.answer(download, {200, bundle});
    s.fake.answer(download + ".sha256", {200, digest + "  " + kAsset + "\n"});
    // A RepositoryRelease holds the checksum address, the tag and the bundle address, in that
    // order.
    updater::Release release =
        updater::RepositoryRelease{s.fake.base() + download + ".sha256", "v0.6.17", s.fake.base() + download};

    AfterLog after;
    const fs::path launcher = s.dir.path / "apps" / "vesmark-pyrvane.desktop";
    auto steps = after.steps();
    // Replaces the recording step with the real launcher writer, aimed at a file in the temporary
    // folder, while still recording the folder.
    steps.install_launcher = [&](const fs::path& folder) {
        after.launcher.push_back(folder);
        return updater::install_launcher(folder, launcher);
    };
    auto installed = updater::install_release(s.sources, release, s.releases(), steps);
    ASSERT_TRUE(installed.ok()) << installed.error().full_text();

    auto folders = names_in(s.releases());
    ASSERT_EQ(folders.size(), 1u);
    const std::string& name = folders[0];
    // The folder name is the tag, a hyphen and a 36-character UUID.
    ASSERT_EQ(name.size(), std::string("v0.6.17-").size() + 36) << name;
    EXPECT_EQ(name.rfind("v0.6.17-", 0), 0u) << name;
    // Index 8 is the UUID's first character after "v0.6.17-", and 14 further on is its version
    // digit, after the 8-4 groups and their hyphens.
    EXPECT_EQ(name[8 + 14], '4') << name;  // a version 4 UUID
    const fs::path folder = s.releases() / name;
    EXPECT_EQ(*installed, folder / "vesmark-pyrvane");
    // The release folder holds exactly the archived entries; entries is written in sorted order
    // for this comparison.
    EXPECT_EQ(names_in(folder), entries);
    EXPECT_EQ(read_file(folder / "LICENSE"), "licence\n");
    EXPECT_EQ(after.launcher, std::vector<fs::path>{folder});
    EXPECT_EQ(after.autostart, std::vector<fs::path>{folder / "vesmark-pyrvane"});
    std::string entry = read_file(launcher);
    // The launcher's Exec line quotes the path of the new desktop program inside the release
    // folder.
    EXPECT_NE(entry.find("\nExec=\"" + (folder / "vesmark-pyrvane").string() + "\"\n"), std::string::npos)
        << entry;
    // The downloads sent no User-Agent of their own.
    for (const auto& seen : s.fake.seen()) EXPECT_EQ(seen.user_agent.rfind("Vesmark", 0), std::string::npos);
}

// Each case must fail before the releases folder exists. Per the cases, one request is made when a
// bundle or checksum is fetched, and none when a source or version is refused before any download.
TEST(BundleInstall, NothingIsCreatedBeforeTheDigestMatched) {
    struct Case {
        const char* what;
        std::function<updater::Release(InstallSetup&)> release;
        std::string error;
        std::size_t requests;
    };
    const std::string checksum_url = "/repo/releases/download/v1/" + kAsset + ".sha256";
    const Case cases[] = {
        {"a wrong digest",
         [](InstallSetup& s) {
             // The bundle is served, but the digest is replaced, so the comparison fails after the
             // one download.
             auto r = std::get<updater::SiteRelease>(s.serve_site("bundle bytes"));
             r.sha256 = updater::sha256_hex("other bytes");
             return updater::Release{r};
         },
         "release checksum does not match; nothing installed", 1},
        {"an invalid checksum",
         [](InstallSetup& s) {
             auto r = std::get<updater::SiteRelease>(s.serve_site("bundle bytes"));
             r.sha256 = "xyz";
             return updater::Release{r};
         },
         "invalid checksum", 1},
        {"a missing bundle",
         [](InstallSetup& s) {
             // Nothing is served at "gone", so the fake answers 404.
             return updater::Release{
                 updater::SiteRelease{std::string(64, '0'), "1", s.sources.site_folder + "gone"}};
         },
         "the server answered with status 404", 1},
        {"a checksum over 4,096 bytes",
         [&](InstallSetup& s) {
             // One byte over the checksum limit; the checksum is the only request, so the bundle
             // is never fetched.
             s.fake.answer(checksum_url, {200, std::string(4097, 'a')});
             return updater::Release{updater::RepositoryRelease{
                 s.fake.base() + checksum_url, "v1", s.sources.download_prefix() + "v1/" + kAsset}};
         },
         "the answer is larger than 4096 bytes", 1},
        {"a bundle outside the trusted prefixes",
         [](InstallSetup&) {
             return updater::Release{
                 updater::SiteRelease{std::string(64, '0'), "1", "https://elsewhere.example/b"}};
         },
         "invalid release source", 0},
        {"a checksum outside the trusted prefixes",
         [](InstallSetup& s) {
             return updater::Release{updater::RepositoryRelease{"https://elsewhere.example/c", "v1",
                                                                s.sources.download_prefix() + "v1/b"}};
         },
         "invalid release source", 0},
        {"a version that is a path step",
         [](InstallSetup& s) {
             // ".." is refused as a version even though the address lies inside the site folder.
             return updater::Release{
                 updater::SiteRelease{std::string(64, '0'), "..", s.sources.site_folder + "b"}};
         },
         "invalid release source", 0},
    };
    for (const auto& c : cases) {
        InstallSetup s;
        updater::Release release = c.release(s);
        auto installed = updater::install_release(s.sources, release, s.releases(), {});
        ASSERT_FALSE(installed.ok()) << c.what;
        EXPECT_EQ(installed.error().full_text(), c.error) << c.what;
        // Checks that the releases folder does not exist at all, not merely that it is empty.
        EXPECT_FALSE(fs::exists(s.releases())) << c.what;
        EXPECT_EQ(s.fake.seen().size(), c.requests) << c.what;
    }
}

// The launcher step fails after the rename: its error is returned, and the release folder stays,
// named after the site version with no "v".
TEST(BundleInstall, AFailedStepAfterTheRenameKeepsTheReleaseFolder) {
    InstallSetup s;
    fs::path files = s.dir.path / "bundle";
    fs::create_directories(files);
    small_bundle_files(files);
    copy_program(PV_DESKTOP_PROGRAM, files / "vesmark-pyrvane");
    copy_program(PV_ENGINE_PROGRAM, files / "pyrvane-engine");
    std::string bundle =
        make_archive(files, {"vesmark-pyrvane", "pyrvane-engine", "vesmark-pyrvane.png", "LICENSE"});
    // A default AfterInstall with only the launcher step set; the install still reaches it and
    // returns its error.
    updater::AfterInstall after;
    after.install_launcher = [](const fs::path&) {
        return pv::Status(pv::Error("couldn't create the application launcher"));
    };
    auto installed = updater::install_release(s.sources, s.serve_site(bundle), s.releases(), after);
    ASSERT_FALSE(installed.ok());
    EXPECT_EQ(installed.error().full_text(), "couldn't create the application launcher");
    auto folders = names_in(s.releases());
    ASSERT_EQ(folders.size(), 1u);
    EXPECT_EQ(folders[0].rfind("0.6.17-", 0), 0u);
}

}  // namespace
