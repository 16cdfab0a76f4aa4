/*
 * Sends push notices off the calling thread. notify loads the paired devices, picks the targets
 * and starts one thread that runs run_job. run_job cuts the targets into batches and posts each
 * one through send with retries and backoff. It then clears the tokens the service reports as no
 * longer registered. The wait and log hooks replace sleeping and standard-error output, so tests
 * can drive the retries.
 */
#include "mobile/push.h"

#include <thread>

#include "common/json/reader.h"
#include "mobile/device_store.h"
#include "mobile/devices_file.h"
#include "runtime/event_writer.h"
#include "runtime/spawn.h"

namespace mobile::push {

// [SECTION] sending
// [SECTION] jobs

namespace {

constexpr const char* kPushVar = "PYRVANE_PUSH_URL";
constexpr std::string_view kLinePrefix = "pyrvane phone: ";

void wait_for(const PushHooks& hooks, std::chrono::milliseconds ms) {
    if (hooks.wait)
        hooks.wait(ms);
    else
        std::this_thread::sleep_for(ms);
}

void log(const PushHooks& hooks, const std::string& line) {
    if (hooks.log)
        hooks.log(line);
    else
        runtime::write_stderr_line(line);
}

}  // namespace

// [SECTION] sending

pv::Result<pv::json::Value> send(net::HttpClient& client, const std::string& url,
                                 const std::vector<pv::json::Sorted>& messages, const PushHooks& hooks) {
    pv::json::Sorted array = pv::json::Sorted::array();
    for (const pv::json::Sorted& m : messages) array.push_back(m);
    const std::string body = pv::json::compact(array);
    const std::vector<std::string> headers = {"content-type: application/json", "accept: application/json"};
    pv::Error last("push service kept failing");
    // With three attempts, the waits are 500 ms before the second and 1,000 ms before the third;
    // no wait follows the last failure.
    std::chrono::milliseconds pause = kFirstRetryWait;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        if (attempt > 0) {
            wait_for(hooks, pause);
            pause *= 2;
        }
        auto answer = client.post(url, headers, body);
        if (!answer.ok()) {
            log(hooks, std::string(kLinePrefix) + "Expo push: " + answer.error().message);
            last = std::move(answer).error();
            continue;
        }
        const long status = answer->status;
        // Any 2xx ends the retries, and a body that does not parse is returned as an error without
        // a retry.
        if (status >= 200 && status <= 299) {
            auto value = pv::json::parse(answer->body);
            if (!value.ok()) return pv::Error("push reply is not JSON");
            return std::move(*value);
        }
        // 429 and 5xx are retried without a log line, and the error text keeps the last status
        // seen.
        if (status == 429 || status >= 500) {
            last = pv::Error("push service kept failing (" + std::to_string(status) + ")");
            continue;
        }
        // Any other status, such as 400 or 404, is final: it is logged and returned at once.
        log(hooks,
            std::string(kLinePrefix) + "Expo push refused the request (" + std::to_string(status) + ")");
        return pv::Error("push service refused the request (" + std::to_string(status) + ")");
    }
    return last;
}

// [SECTION] jobs

void run_job(const PushJob& job, const PushHooks& hooks) {
    auto origin = net::service_origin(kPushVar);
    if (!origin.ok()) {
        log(hooks, std::string(kLinePrefix) + "Expo push: " + origin.error().message);
        return;
    }
    const std::string url = *origin + std::string(kSendPath);
    net::HttpClient client;
    // Targets go out in slices of kBatchSize, so 250 targets give the batches [0,100), [100,200)
    // and [200,250).
    for (std::size_t start = 0; start < job.targets.size(); start += kBatchSize) {
        const std::size_t end = std::min(job.targets.size(), start + kBatchSize);
        std::vector<std::string> tokens;
        for (std::size_t i = start; i < end; ++i) tokens.push_back(job.targets[i].token);
        auto reply = send(client, url, waiting_notice(job.notice, job.host_id, job.canvas_id, tokens), hooks);
        // A failed batch is skipped, and later batches still go out.
        if (!reply.ok()) continue;
        // Tickets pair with this batch's tokens by position. Each dead token is cleared from the
        // first target in the batch that holds it, and a failed clear is ignored.
        for (const std::string& dead : read_push_tickets(tokens, *reply)) {
            for (std::size_t i = start; i < end; ++i) {
                if (job.targets[i].token != dead) continue;
                (void)host::forget_dead_push_token(job.phone_dir, job.targets[i].bind, dead);
                break;
            }
        }
    }
}

void notify(const host::PushNotice& notice, const std::string& host_id, const std::string& canvas_id) {
    notify(host::phone_dir(), notice, host_id, canvas_id);
}

void notify(const std::filesystem::path& phone_dir, const host::PushNotice& notice,
            const std::string& host_id, const std::string& canvas_id) {
    std::vector<PushTarget> picked = targets(host::load_devices(phone_dir));
    if (picked.empty()) return;
    PushJob job{std::move(picked), notice, host_id, canvas_id, phone_dir};
    // A job that cannot get a thread is dropped: the notice is not sent.
    runtime::try_spawn_thread("phone push", [job = std::move(job)] { run_job(job); });
}

}  // namespace mobile::push
