/*
 * Defines the JSON field tables for the computer-use, harness, account-session and phone requests,
 * each built once as a function-local static. Each table maps a camelCase wire key to its member
 * and says whether the key may be missing.
 */
#include "model/request_link.h"

namespace model::requests {

using pv::json::field;
using pv::json::Need;
using pv::json::Table;

const Table<ComputerPrepare>& ComputerPrepare::json_table() {
    static const Table<ComputerPrepare> t{"struct variant Request::ComputerPrepare",
                                          {
                                              field<&ComputerPrepare::enabled>("enabled"),
                                              field<&ComputerPrepare::restart>("restart", Need::defaulted),
                                          }};
    return t;
}

const Table<HarnessPrepare>& HarnessPrepare::json_table() {
    static const Table<HarnessPrepare> t{"struct variant Request::HarnessPrepare",
                                         {field<&HarnessPrepare::request_id>("requestId", Need::optional)}};
    return t;
}

const Table<VesmarkSession>& VesmarkSession::json_table() {
    static const Table<VesmarkSession> t{
        "struct variant Request::VesmarkSession",
        {
            field<&VesmarkSession::access_token>("accessToken", Need::optional),
            field<&VesmarkSession::expires_at>("expiresAt", Need::optional),
        }};
    return t;
}

const Table<PhoneToken>& PhoneToken::json_table() {
    static const Table<PhoneToken> t{"struct variant Request::PhoneToken",
                                     {field<&PhoneToken::access_token>("accessToken")}};
    return t;
}

const Table<PhoneDecide>& PhoneDecide::json_table() {
    static const Table<PhoneDecide> t{"struct variant Request::PhoneDecide",
                                      {field<&PhoneDecide::allow>("allow")}};
    return t;
}

const Table<PhoneRevoke>& PhoneRevoke::json_table() {
    static const Table<PhoneRevoke> t{"struct variant Request::PhoneRevoke",
                                      {field<&PhoneRevoke::bind>("bind")}};
    return t;
}

}  // namespace model::requests
