/*
 * Reads and writes the paired-phone list. devices_from_text parses the file, requires an array and
 * reads each element through Device::deserialize, which checks for an object and then reads its
 * members by the field table. devices_to_text builds each record's ordered value and prints the
 * array pretty.
 */
#include "model/device.h"

#include "common/json/reader.h"

namespace model {

using pv::json::field;
using pv::json::Need;

const pv::json::Table<Device>& Device::json_table() {
    static const pv::json::Table<Device> t{"struct Device",
                                           {
                                               field<&Device::bind>("bind"),
                                               field<&Device::label>("label"),
                                               field<&Device::platform>("platform"),
                                               field<&Device::credential_hash>("credentialHash"),
                                               field<&Device::paired_at>("pairedAt"),
                                               field<&Device::push_token>("pushToken", Need::optional),
                                               field<&Device::muted>("muted", Need::defaulted),
                                           }};
    return t;
}

pv::Result<Device> Device::deserialize(const pv::json::Value& v) {
    // An element that is not an object fails, naming "struct Device", before any member is looked
    // at.
    if (!v.is_object()) return pv::json::invalid_type(v, json_table().name, pv::json::kEngineRules);
    Device out;
    // PV_TRY returns the first member error at once, so a partly read Device never leaves this
    // function.
    PV_TRY(pv::json::read_members(v.members(), out));
    return out;
}

pv::json::Ordered Device::to_json() const {
    pv::json::Ordered j = pv::json::Ordered::object();
    j["bind"] = bind;
    j["label"] = label;
    j["platform"] = platform;
    j["credentialHash"] = credential_hash;
    j["pairedAt"] = paired_at;
    if (push_token) j["pushToken"] = *push_token;
    // Writing muted only when true still reads back equal, since a missing muted reads as false.
    if (muted) j["muted"] = true;
    return j;
}

pv::Result<std::vector<Device>> devices_from_text(std::string_view bytes) {
    pv::json::Value v = PV_TRY(pv::json::parse(bytes));
    // The whole file must be an array; an object or any other top-level value fails, naming "a
    // sequence".
    if (!v.is_array()) return pv::json::invalid_type(v, "a sequence", pv::json::kEngineRules);
    std::vector<Device> out;
    out.reserve(v.items().size());
    for (const auto& item : v.items()) out.push_back(PV_TRY(Device::deserialize(item)));
    return out;
}

std::string devices_to_text(const std::vector<Device>& devices) {
    pv::json::Ordered j = pv::json::Ordered::array();
    for (const auto& d : devices) j.push_back(d.to_json());
    return pv::json::pretty(j);
}

}  // namespace model
