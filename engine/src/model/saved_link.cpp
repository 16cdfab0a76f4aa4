/*
 * Reads and writes the saved client identity as compact JSON text with two string keys, through
 * the field table below.
 */
#include "model/saved_link.h"

#include "common/json/reader.h"
#include "common/json/writer.h"

namespace model {

const pv::json::Table<Saved>& Saved::json_table() {
    static const pv::json::Table<Saved> t{"struct Saved",
                                          {
                                              pv::json::field<&Saved::client_id>("clientId"),
                                              pv::json::field<&Saved::credential>("credential"),
                                          }};
    return t;
}

pv::Result<Saved> Saved::from_json_text(std::string_view bytes) {
    pv::json::Value v = PV_TRY(pv::json::parse(bytes));
    // A valid JSON value that is not an object fails, with the table's name as the expected type.
    if (!v.is_object()) return pv::json::invalid_type(v, json_table().name, pv::json::kEngineRules);
    Saved out;
    // PV_TRY returns the members' read error before out is returned.
    PV_TRY(pv::json::read_members(v.members(), out));
    return out;
}

std::string Saved::to_json_text() const {
    pv::json::Ordered j = pv::json::Ordered::object();
    j["clientId"] = client_id;
    j["credential"] = credential;
    // clientId is set first, so it comes out first in the Ordered text.
    return pv::json::compact(j);
}

}  // namespace model
