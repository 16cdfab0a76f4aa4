// The paired-phone list on disk: devices.json in the phone folder of the
// support folder (see model/device.h for its text).
//
// Threads: any. Every change of the list (pairing, forgetting, push tokens,
// muting) holds devices_lock() for the whole of its load, change and save.
#pragma once

#include <filesystem>
#include <mutex>
#include <vector>

#include "common/result.h"
#include "model/device.h"

namespace mobile::host {

// The phone folder of the support folder.
std::filesystem::path phone_dir();

// The one lock of the engine process over the device list.
std::mutex& devices_lock();

// The list in devices.json; the empty list, without any message, when the file
// is missing, cannot be read or does not read.
std::vector<model::Device> load_devices();
std::vector<model::Device> load_devices(const std::filesystem::path& dir);

// Writes the list whole into devices.json (pretty, no line break at the end),
// privately: the folder is created 0700 when missing and the file is 0600.
// The file is replaced atomically, so a failed write leaves the previous file
// in place and the failure goes to the caller.
//
// A devices.json already there that cannot be read or does not read is not
// lost: it is first renamed to devices.json.bad (replacing an older one) with
// one log line. When that rename fails, nothing is written and the save fails.
pv::Status save_devices(const std::vector<model::Device>& devices);
pv::Status save_devices(const std::filesystem::path& dir, const std::vector<model::Device>& devices);

}  // namespace mobile::host
