// The replies of the phone API (version 2): a status and a JSON body.
//   200 {"apiVersion": 2, "requestId": ..., "ok": true, "result": ...}
//   400 {"apiVersion": 2, "requestId": ..., "ok": false,
//        "error": {"code": ..., "message": ..., "retryable": false}}
// The request id is echoed as the phone sent it, null when it sent none.
#pragma once

#include <cstdint>
#include <string_view>

#include "common/json/writer.h"

namespace mobile::api {

inline constexpr int kApiVersion = 2;
inline constexpr std::uint16_t kStatusOk = 200;
inline constexpr std::uint16_t kStatusError = 400;

// The error codes.
inline constexpr std::string_view kIncompatibleVersion = "INCOMPATIBLE_VERSION";
inline constexpr std::string_view kInvalidArgument = "INVALID_ARGUMENT";
inline constexpr std::string_view kDeadlineExceeded = "DEADLINE_EXCEEDED";
inline constexpr std::string_view kPermissionDenied = "PERMISSION_DENIED";
inline constexpr std::string_view kNotFound = "NOT_FOUND";
inline constexpr std::string_view kUnauthenticated = "UNAUTHENTICATED";
inline constexpr std::string_view kBusy = "BUSY";

struct ApiReply {
    std::uint16_t status = kStatusOk;
    pv::json::Sorted body;
};

ApiReply ok_reply(const pv::json::Sorted& request_id, pv::json::Sorted result);
ApiReply error_reply(const pv::json::Sorted& request_id, std::string_view code, std::string_view message);

}  // namespace mobile::api
