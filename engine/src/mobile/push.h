// Push notifications to the paired phones through the Expo push service
// (PYRVANE_PUSH_URL + "/--/api/v2/push/send"). Each notice of an agent that
// waits for the person goes to every phone that registered a push token and is
// not muted, in batches of at most 100 messages, on a thread of its own that
// ends with its last batch. A batch is tried up to three times (transport
// failures, 429 and 5xx), waiting 500 ms and then 1,000 ms; tokens that the
// service reports as DeviceNotRegistered are cleared from their phone when the
// phone still holds them. Failures only reach standard error, as lines
// "pyrvane phone: Expo push: <error>" and "pyrvane phone: Expo push refused
// the request (<status>)".
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "mobile/http_call.h"
#include "mobile/push_messages.h"

namespace mobile::push {

inline constexpr std::size_t kBatchSize = 100;
inline constexpr int kSendAttempts = 3;
inline constexpr std::chrono::milliseconds kFirstRetryWait{500};  // doubled before each later attempt
inline constexpr std::string_view kSendPath = "/--/api/v2/push/send";

struct PushJob {
    std::vector<PushTarget> targets;
    host::PushNotice notice;
    std::string host_id;
    std::string canvas_id;
    std::filesystem::path phone_dir;  // where devices.json lies
};

// What a job does besides HTTP, so that tests can watch it.
struct PushHooks {
    std::function<void(std::chrono::milliseconds)> wait;  // default: sleep
    std::function<void(std::string_view)> log;            // default: a line on standard error
};

// Loads the devices (of the support folder's phone folder, or `phone_dir`) and
// starts one thread running the job when any phone is a target. Returns at once.
void notify(const host::PushNotice& notice, const std::string& host_id, const std::string& canvas_id);
void notify(const std::filesystem::path& phone_dir, const host::PushNotice& notice,
            const std::string& host_id, const std::string& canvas_id);

// Sends one batch to `url` (the whole send address) and gives the reply's JSON.
// Errors: the last transport error, "push service kept failing (<status>)",
// "push service refused the request (<status>)", or "push reply is not JSON".
pv::Result<pv::json::Value> send(net::HttpClient& client, const std::string& url,
                                 const std::vector<pv::json::Sorted>& messages, const PushHooks& hooks = {});

// The body of a job's thread.
void run_job(const PushJob& job, const PushHooks& hooks = {});

}  // namespace mobile::push
