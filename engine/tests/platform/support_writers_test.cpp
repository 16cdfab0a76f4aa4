// Every writer of a file in the support folder, given links planted at the
// file's name (to a file outside, or to a missing name outside): nothing
// outside the folder changes and the file ends up a private regular file.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "common/tests/support/planted_links.h"
#include "common/whole_file.h"
#include "mobile/devices_file.h"
#include "mobile/host_identity.h"
#include "model/pty_records.h"
#include "pty/session_files.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Writer {
    const char* name;
    const char* file;                                      // relative to the folder
    std::function<pv::Status(const fs::path& dir)> write;  // writes `file` in `dir`
};

const model::Spec kSpec{"/w", "/usr/bin/claude", {"--x"}, {{"TOKEN", "s3cr3t"}}};

std::vector<Writer> writers() {
    return {
        {"devices.json", "devices.json",
         [](const fs::path& dir) {
             std::lock_guard lock(mobile::host::devices_lock());
             return mobile::host::save_devices(dir, {});
         }},
        {"host.json", "host.json",
         [](const fs::path& dir) {
             auto id = mobile::host::HostIdentity::create();
             if (!id.ok()) return pv::Status(id.error());
             return id->save(dir);
         }},
        {"session description", "s-1.spec.json",
         [](const fs::path& dir) { return pty::write_spec_file(dir, "s-1", kSpec); }},
        {"session end marker", "s-1.ended",
         [](const fs::path& dir) { return pty::write_ended_marker(dir, "s-1"); }},
        {"session start error", "s-1.error.txt",
         [](const fs::path& dir) {
             pty::write_error_text(dir, "s-1", "why");
             return pv::ok();
         }},
    };
}

TEST(SupportWriters, PlantedLinksAreReplacedNotFollowed) {
    for (const Writer& w : writers()) {
        for (bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (dangling ? ", dangling link" : ", link to a file"));
            testing_support::TempDir tmp;
            const fs::path dir = tmp.path() / "support";
            fs::create_directory(dir);
            fs::permissions(dir, fs::perms::owner_all);
            pv_test::PlantedLinks links;
            dangling ? links.plant_dangling(dir / w.file) : links.plant(dir / w.file);

            pv::Status s = w.write(dir);
            ASSERT_TRUE(s.ok()) << s.error().full_text();
            links.expect_outside_unchanged();
            pv_test::expect_private_regular_file(dir / w.file);
            EXPECT_TRUE(pv::read_whole_file(dir / w.file, 1 << 20).ok());
        }
    }
}

}  // namespace
