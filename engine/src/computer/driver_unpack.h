// Unpacking the driver's archive into its install folder, in a safe form:
// the archive is written into a temporary folder and unpacked there with
// bsdtar (through the helper runner, so zip and tar archives unpack alike);
// an entry named outside the folder ("/x", "../x"), a link (symbolic or hard),
// a device or any other special file makes the unpack fail before anything of
// it runs; only the driver's programs at the archive's top level, as regular
// files, are moved into place, and the install folder comes into being only
// by the final rename.
//
// Threads: any; callers keep two unpacks apart from the same install folder.
#pragma once

#include <array>
#include <chrono>
#include <filesystem>
#include <string_view>

#include "common/result.h"

namespace computer {

// The driver's programs: the first is required, the others are kept when
// the archive has them.
inline constexpr std::array<std::string_view, 3> kDriverPrograms = {"cua-driver", "cua-driver-uia",
                                                                    "cua-cursor-theme"};

// Each bsdtar run (the listing and the unpack).
constexpr std::chrono::seconds kUnpackLimit{120};

// Unpacks `archive` (downloaded from `url`) in `temp` and makes `install`
// hold the driver's programs:
// 1. writes the archive as temp/driver.zip (url ending in ".zip") or
//    temp/driver.tar.gz;
// 2. lists it with bsdtar, then unpacks it into temp with bsdtar; an exit
//    code other than 0, an entry that names a path outside temp, or an
//    unpacked link or special file gives "couldn't unpack Cua Driver";
// 3. moves each program found at temp's top level as a regular file into
//    temp/keep; without cua-driver, "the Cua Driver download has no
//    cua-driver program";
// 4. removes `install` (ignoring failure) and renames keep to it.
// Failures of files, folders, moves and the rename: "<step> \"<path>\"" with
// the system error; bsdtar that cannot run or passes kUnpackLimit: the helper
// runner's error.
pv::Status unpack_driver(const std::filesystem::path& temp, std::string_view url, std::string_view archive,
                         const std::filesystem::path& install);

}  // namespace computer
