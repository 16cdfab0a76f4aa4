// This computer's lasting identity towards phones and the account service:
// phone/host.json in the support folder, made on the first start of the phone
// link and kept. Pretty JSON (two spaces), keys in this order:
//
//   {
//     "hostId": "<random v4 UUID>",          this computer on the relay and in the registry
//     "signSeed": "<key text>",              Ed25519 seed of the account-service signatures
//     "staticSecret": "<key text>",          X25519 private key of every Noise session
//     "staticPublic": "<key text>",          its public half, given out when pairing
//     "canvasId": "<another v4 UUID>",       this computer's canvas towards the phone
//     "registered": false                    true once the account service took a pairing
//   }
//
// Reading: the five texts are required, "registered" may be missing (false),
// other keys are skipped (and so dropped by the next save), a key given twice
// fails. Only signSeed and staticSecret are checked as keys. The seed and the
// Noise secret never appear in a log line or an error text.
//
// Threads: read and written only on the phone host's thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "common/json/fields.h"
#include "common/result.h"

namespace mobile::host {

struct HostIdentity {
    std::string host_id;        // "hostId"
    std::string sign_seed;      // "signSeed"
    std::string static_secret;  // "staticSecret"
    std::string static_public;  // "staticPublic"
    std::string canvas_id;      // "canvasId"
    bool registered = false;

    // The identity in phone/host.json of `phone_dir` (default: the support
    // folder's phone folder). A missing file makes a new identity and saves it.
    // Errors: "cannot read phone/host.json" (cause: the system's), "phone/host.json
    // is unreadable" (cause: the JSON reader's), "phone/host.json holds invalid
    // keys; move it aside to pair again as a new host", or the save's error for
    // a new identity. The file is never changed by a failed load.
    static pv::Result<HostIdentity> load();
    static pv::Result<HostIdentity> load(const std::filesystem::path& phone_dir);

    // A new identity: fresh seed, Noise key pair and ids; not registered; not saved.
    static pv::Result<HostIdentity> create();

    // Writes the whole record to host.json through write_phone_file.
    pv::Status save() const;
    pv::Status save(const std::filesystem::path& phone_dir) const;

    // The Ed25519 public key of signSeed as key text (43 characters); empty
    // when the seed is not key text.
    std::string sign_public_key() const;

    // The file's text, and reading it (errors as the JSON reader gives them).
    std::string to_text() const;
    static pv::Result<HostIdentity> from_text(std::string_view text);

    static const pv::json::Table<HostIdentity>& json_table();
};

}  // namespace mobile::host
