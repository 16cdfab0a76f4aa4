// This computer's client identity with the maker's core program, kept in
// vesmark-client.json in the support folder. The credential is a secret: the
// file is private to the user, and no error text ever shows a value of it.
#pragma once

#include <string>
#include <string_view>

#include "common/json/fields.h"
#include "common/result.h"

namespace model {

struct Saved {
    std::string client_id;   // "clientId": this computer's client id at the core program
    std::string credential;  // what pairing returned; proves the client in the handshake (opaque)

    // Reads the file's bytes: one object with both keys as strings.
    static pv::Result<Saved> from_json_text(std::string_view bytes);

    // The file's text: compact, keys in the order clientId, credential.
    std::string to_json_text() const;

    static const pv::json::Table<Saved>& json_table();
};

}  // namespace model
