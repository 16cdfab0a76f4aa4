// The preparation, link and phone requests: the computer-use driver, the
// maker's harness, the account session handed to the engine, and the phone
// link's token, pairing decision and unpairing.
//
// The access tokens are the user's own secrets: nothing here prints them, and
// a read error never shows a string of the line.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "common/json/fields.h"

namespace model::requests {

// `computer.prepare`: turn the computer-use driver on or off.
struct ComputerPrepare {
    bool enabled = false;  // true: make the driver ready; false: turn computer use off
    bool restart = false;  // restart the driver as part of the preparation
    bool operator==(const ComputerPrepare&) const = default;
    static const pv::json::Table<ComputerPrepare>& json_table();
};

// `harness.prepare`: report the maker's harness, installing it when needed.
struct HarnessPrepare {
    std::optional<std::string> request_id;  // given back in the harness event; absent when not given
    bool operator==(const HarnessPrepare&) const = default;
    static const pv::json::Table<HarnessPrepare>& json_table();
};

// `vesmark.session`: the user's signed-in account session, or none. The
// engine keeps a session only when both members are present.
struct VesmarkSession {
    std::optional<std::string> access_token;  // opaque token the account service issued at sign-in
    std::optional<std::uint64_t> expires_at;  // s since the Unix epoch; expired from that second on
    bool operator==(const VesmarkSession&) const = default;
    static const pv::json::Table<VesmarkSession>& json_table();
};

// `phone.token`: the access token for the phone link; starts the link when
// it is not running.
struct PhoneToken {
    std::string access_token;  // the user's access token
    bool operator==(const PhoneToken&) const = default;
    static const pv::json::Table<PhoneToken>& json_table();
};

// `phone.decide`: approve or deny the phone waiting to be paired.
struct PhoneDecide {
    bool allow = false;  // true: approve; false: deny
    bool operator==(const PhoneDecide&) const = default;
    static const pv::json::Table<PhoneDecide>& json_table();
};

// `phone.revoke`: unpair one paired phone.
struct PhoneRevoke {
    std::string bind;  // the `bind` of the paired phone's record
    bool operator==(const PhoneRevoke&) const = default;
    static const pv::json::Table<PhoneRevoke>& json_table();
};

}  // namespace model::requests
