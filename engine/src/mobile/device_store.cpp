/*
 * Keeps the paired-phone records on disk. new_device draws a random credential, stores only its
 * SHA-256 hex and returns the text once. check_device_credential hashes the text a phone shows and
 * compares it with each record of that bind. Every change runs load_devices, an edit of the vector
 * in memory and save_devices while holding devices_lock(). change_device does this for the
 * per-bind edits. Each form without a folder passes phone_dir() to the form that takes one.
 */
#include "mobile/device_store.h"

#include <sodium.h>
#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

#include "common/sha256.h"
#include "mobile/devices_file.h"
#include "mobile/key_text.h"
#include "platform/hex.h"
#include "platform/support.h"

namespace mobile::host {

namespace {

namespace fs = std::filesystem;
using model::Device;

// 32 bytes of the kernel's random source.
pv::Result<std::array<std::uint8_t, 32>> random_32() {
    std::array<std::uint8_t, 32> bytes{};
    std::size_t got = 0;
    // getrandom may fill fewer bytes than asked, or be interrupted by a signal with EINTR. The
    // loop advances `got` and retries until all 32 bytes are filled, and any other failure returns
    // the errno error.
    while (got < bytes.size()) {
        const ssize_t n = ::getrandom(bytes.data() + got, bytes.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return pv::Error::from_errno("the system's random source failed");
        }
        got += static_cast<std::size_t>(n);
    }
    return bytes;
}

// Equal texts; texts of one length are compared over their whole length,
// whatever the first difference.
bool same_in_constant_time(std::string_view a, std::string_view b) {
    // A length mismatch returns at once. sodium_memcmp takes time that depends only on the length,
    // so for two 64-digit hashes the position of the first differing digit does not show in the
    // timing.
    if (a.size() != b.size()) return false;
    return ::sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Load, change, save under the devices lock. `change` returns false when the
// bind is not there: nothing is written and the answer is kNotPaired.
template <class Change>
pv::Status change_device(const fs::path& dir, std::string_view bind, Change change) {
    // The lock is held from the load to the end of the save, so a concurrent change cannot load
    // the old list and overwrite this one.
    std::lock_guard lock(devices_lock());
    std::vector<Device> list = load_devices(dir);
    auto it = std::find_if(list.begin(), list.end(), [&](const Device& d) { return d.bind == bind; });
    // Nothing is saved on this path, so the file on disk is left exactly as it was.
    if (it == list.end()) return pv::Error(std::string(kNotPaired));
    // Only the first record with the bind is edited; any later duplicates are left alone.
    change(*it);
    return save_devices(dir, list);
}

}  // namespace

std::string credential_hash(std::string_view credential) {
    const pv::Sha256Digest digest = pv::sha256(credential);
    std::string out;
    platform::append_hex(digest, out);
    return out;
}

pv::Result<std::string> new_device(std::string_view bind, std::string_view label, std::string_view platform) {
    return new_device(phone_dir(), bind, label, platform);
}

pv::Result<std::string> new_device(const fs::path& dir, std::string_view bind, std::string_view label,
                                   std::string_view platform) {
    // A failure of the random source returns before the list is loaded, so nothing on disk is
    // touched.
    auto bytes = random_32();
    if (!bytes.ok()) return std::move(bytes).error();
    std::string credential = key_text(*bytes);
    // The raw bytes are wiped once encoded, leaving only the credential text in memory.
    std::fill(bytes->begin(), bytes->end(), 0);

    std::lock_guard lock(devices_lock());
    std::vector<Device> list = load_devices(dir);
    // Dropping earlier records of the bind before appending leaves exactly one record for it.
    // Older credentials then stop matching.
    std::erase_if(list, [&](const Device& d) { return d.bind == bind; });
    Device d;
    d.bind = std::string(bind);
    d.label = std::string(label);
    d.platform = std::string(platform);
    d.credential_hash = credential_hash(credential);
    d.paired_at = platform::unix_millis();
    list.push_back(std::move(d));
    // On a failed save the credential is not returned, so it is never handed out for a record that
    // was not written.
    PV_TRY(save_devices(dir, list));
    return credential;
}

bool check_device_credential(std::string_view bind, std::string_view credential) {
    return check_device_credential(phone_dir(), bind, credential);
}

bool check_device_credential(const fs::path& dir, std::string_view bind, std::string_view credential) {
    const std::string hash = credential_hash(credential);
    // No lock is taken here; the loop reads whatever file is in place. Every record of the bind is
    // tried.
    for (const Device& d : load_devices(dir)) {
        // The stored digest must be the same length as the fresh 64-digit hash, or the comparison
        // fails at once.
        if (d.bind == bind && same_in_constant_time(d.credential_hash, hash)) return true;
    }
    return false;
}

pv::Status register_push_token(std::string_view bind, std::string_view token) {
    return register_push_token(phone_dir(), bind, token);
}

pv::Status register_push_token(const fs::path& dir, std::string_view bind, std::string_view token) {
    return change_device(dir, bind, [&](Device& d) { d.push_token = std::string(token); });
}

pv::Status unregister_push_token(std::string_view bind) { return unregister_push_token(phone_dir(), bind); }

pv::Status unregister_push_token(const fs::path& dir, std::string_view bind) {
    return change_device(dir, bind, [](Device& d) { d.push_token.reset(); });
}

pv::Status set_device_muted(std::string_view bind, bool muted) {
    return set_device_muted(phone_dir(), bind, muted);
}

pv::Status set_device_muted(const fs::path& dir, std::string_view bind, bool muted) {
    return change_device(dir, bind, [&](Device& d) { d.muted = muted; });
}

pv::Status forget_dead_push_token(std::string_view bind, std::string_view token) {
    return forget_dead_push_token(phone_dir(), bind, token);
}

pv::Status forget_dead_push_token(const fs::path& dir, std::string_view bind, std::string_view token) {
    std::lock_guard lock(devices_lock());
    std::vector<Device> list = load_devices(dir);
    // Bind and token must both match. When none does, the list is still saved as loaded and the
    // answer is the save's.
    auto it = std::find_if(list.begin(), list.end(),
                           [&](const Device& d) { return d.bind == bind && d.push_token == token; });
    if (it != list.end()) it->push_token.reset();
    return save_devices(dir, list);
}

pv::Status remove_device(std::string_view bind) { return remove_device(phone_dir(), bind); }

pv::Status remove_device(const fs::path& dir, std::string_view bind) {
    std::lock_guard lock(devices_lock());
    std::vector<Device> list = load_devices(dir);
    // Every record of the bind goes. A bind that is absent leaves the list unchanged, but it is
    // still saved.
    std::erase_if(list, [&](const Device& d) { return d.bind == bind; });
    return save_devices(dir, list);
}

}  // namespace mobile::host
