/*
 * Builds the phone API's two reply shapes and the result object of a send. Both reply kinds carry
 * apiVersion and echo requestId exactly as given; ok replies use status 200 and errors 400.
 * send_result maps each delivery outcome to an accepted flag plus a delivery word or a reason.
 */
#include "mobile/api_reply.h"

#include <string>
#include <variant>

#include "mobile/delivery_outcome.h"

namespace mobile::api {

using pv::json::Sorted;

ApiReply ok_reply(const Sorted& request_id, Sorted result) {
    Sorted body = Sorted::object();
    body["apiVersion"] = kApiVersion;
    body["requestId"] = request_id;
    body["ok"] = true;
    body["result"] = std::move(result);
    return ApiReply{kStatusOk, std::move(body)};
}

ApiReply error_reply(const Sorted& request_id, std::string_view code, std::string_view message) {
    Sorted error = Sorted::object();
    error["code"] = std::string(code);
    error["message"] = std::string(message);
    // Every error is marked not retryable whatever its code, including BUSY and DEADLINE_EXCEEDED.
    error["retryable"] = false;
    Sorted body = Sorted::object();
    body["apiVersion"] = kApiVersion;
    body["requestId"] = request_id;
    body["ok"] = false;
    body["error"] = std::move(error);
    return ApiReply{kStatusError, std::move(body)};
}

// Refused is the only outcome with accepted false. NotConfirmed reports "queued" with a reason to
// check the terminal. std::visit needs an overload for each alternative, so a new outcome type
// will not compile until Visit handles it.
Sorted send_result(const DeliveryOutcome& outcome) {
    struct Visit {
        Sorted operator()(const outcome::Delivered&) const {
            return {{"accepted", true}, {"delivery", "delivered"}};
        }
        Sorted operator()(const outcome::Queued&) const {
            return {{"accepted", true}, {"delivery", "queued"}};
        }
        Sorted operator()(const outcome::Refused& r) const {
            return {{"accepted", false}, {"reason", r.reason}};
        }
        Sorted operator()(const outcome::NotConfirmed&) const {
            return {
                {"accepted", true}, {"delivery", "queued"}, {"reason", "not-confirmed-check-the-terminal"}};
        }
        Sorted operator()(const outcome::SentViaBus&) const {
            return {{"accepted", true}, {"delivery", "bus"}};
        }
    };
    return std::visit(Visit{}, outcome);
}

}  // namespace mobile::api
