/*
 * Keeps this computer's identity for the phone link in host.json: a host id, an Ed25519 signing
 * seed, a Noise static key pair and a canvas id, all as text, plus a registered flag. load reads
 * and parses the file, and when the file is missing it creates a fresh identity and saves it.
 * from_text refuses duplicate keys before reading the fields through json_table. sign_public_key
 * derives the public signing key from the stored seed each time it is asked.
 */
#include "mobile/host_identity.h"

#include <sodium.h>

#include <cerrno>
#include <set>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "mobile/devices_file.h"
#include "mobile/key_text.h"
#include "mobile/noise.h"
#include "mobile/phone_file.h"
#include "mobile/uuid_text.h"

namespace mobile::host {

namespace {

// The size limit of host.json: one key pair.
constexpr std::uint64_t kMaxHostFileBytes = 64 * 1024;

namespace fs = std::filesystem;

constexpr const char* kHostFile = "host.json";

// Positions help a person mend the file; strings are never echoed, so a key
// written under the wrong name cannot reach an error text.
constexpr pv::json::ReadOptions kFileRules{.positions = true};

}  // namespace

const pv::json::Table<HostIdentity>& HostIdentity::json_table() {
    using pv::json::field;
    // The table is built once on first use. "registered" is defaulted, so a file without that key
    // still reads.
    static const pv::json::Table<HostIdentity> t{
        "struct HostIdentity",
        {
            field<&HostIdentity::host_id>("hostId"),
            field<&HostIdentity::sign_seed>("signSeed"),
            field<&HostIdentity::static_secret>("staticSecret"),
            field<&HostIdentity::static_public>("staticPublic"),
            field<&HostIdentity::canvas_id>("canvasId"),
            field<&HostIdentity::registered>("registered", pv::json::Need::defaulted),
        }};
    return t;
}

pv::Result<HostIdentity> HostIdentity::from_text(std::string_view text) {
    pv::json::Value v = PV_TRY(pv::json::parse(text));
    // A document that is not an object is refused with the record's name, before any field is
    // looked at.
    if (!v.is_object()) return pv::json::invalid_type(v, json_table().name, kFileRules);
    // Any key given twice fails, those the record skips too.
    std::set<std::string_view> seen;
    // The scan covers all members, so a duplicate of a key the table ignores is refused too, with
    // its position.
    for (const auto& m : v.members())
        if (!seen.insert(m.key).second) return pv::json::duplicate_field(m.key, m.key_pos, kFileRules);
    return pv::json::read<HostIdentity>(v, kFileRules);
}

std::string HostIdentity::to_text() const {
    // An ordered object keeps insertion order, so the file lists the keys in the order written
    // here.
    pv::json::Ordered j = pv::json::Ordered::object();
    j["hostId"] = host_id;
    j["signSeed"] = sign_seed;
    j["staticSecret"] = static_secret;
    j["staticPublic"] = static_public;
    j["canvasId"] = canvas_id;
    j["registered"] = registered;
    return pv::json::pretty(j);
}

pv::Result<HostIdentity> HostIdentity::create() {
    // The crypto library must be started before drawing random bytes or generating the key pair.
    PV_TRY(noise::start_crypto());
    Key32 seed{};
    randombytes_buf(seed.data(), seed.size());
    const noise::Keypair pair = PV_TRY(noise::generate_keypair());
    HostIdentity id;
    id.host_id = new_uuid_text();
    id.sign_seed = key_text(seed);
    id.static_secret = key_text(pair.secret);
    id.static_public = key_text(pair.public_key);
    id.canvas_id = new_uuid_text();
    id.registered = false;
    // The seed's raw bytes are wiped once encoded; only its key text stays in the record.
    sodium_memzero(seed.data(), seed.size());
    return id;
}

pv::Result<HostIdentity> HostIdentity::load() { return load(phone_dir()); }

pv::Result<HostIdentity> HostIdentity::load(const fs::path& dir) {
    auto bytes = pv::read_whole_file(dir / kHostFile, kMaxHostFileBytes);
    if (!bytes.ok()) {
        // Only a missing file leads to a new identity. Any other read failure is returned, so an
        // existing file that cannot be read is never replaced by a new host id.
        if (bytes.error().sys_errno != ENOENT)
            return std::move(bytes).error().context("cannot read phone/host.json");
        HostIdentity id = PV_TRY(create());
        PV_TRY(id.save(dir));
        return id;
    }
    auto id = from_text(*bytes);
    if (!id.ok()) return std::move(id).error().context("phone/host.json is unreadable");
    // Both secrets must decode to 32 bytes. A file that parses but fails this is refused, not
    // regenerated.
    if (!decode_key32(id->sign_seed) || !decode_key32(id->static_secret))
        return pv::Error("phone/host.json holds invalid keys; move it aside to pair again as a new host");
    return id;
}

pv::Status HostIdentity::save() const { return save(phone_dir()); }

pv::Status HostIdentity::save(const fs::path& dir) const {
    return write_phone_file(dir / kHostFile, to_text());
}

std::string HostIdentity::sign_public_key() const {
    auto seed = decode_key32(sign_seed);
    // Gives empty text when the seed does not decode or the crypto library cannot start.
    if (!seed || !noise::start_crypto().ok()) return {};
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    // The same seed always yields the same key pair, so only the seed is stored. The secret key
    // and the decoded seed are wiped right after.
    crypto_sign_seed_keypair(pk, sk, seed->data());
    sodium_memzero(sk, sizeof sk);
    sodium_memzero(seed->data(), seed->size());
    return key_text(pk);
}

}  // namespace mobile::host
