/*
 * Keeps usage events in a bounded in-memory queue and posts them as one JSON batch from a detached
 * thread, while a small file holds the on/off switch, the install id, the user id and the last
 * active day. Most methods take the mutex and call load_locked first, so the file is read once,
 * lazily. capture_locked stamps each event and pulls the send deadline earlier. start_sender
 * copies the queue once the deadline passes and hands it to a thread, whose finish_batch either
 * drops the sent prefix or defers a retry. The free functions forward to one process-wide
 * instance.
 */
#include "analytics/analytics.h"

#include <cstdlib>
#include <thread>

#include "common/allowed_url.h"
#include "common/base64url.h"
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/random_uuid.h"
#include "common/whole_file.h"
#include "os/folders.h"
#include "os/http_client.h"
#include "os/write_atomic.h"

namespace analytics {
namespace {

// The size limit of analytics.json.
constexpr std::uint64_t kMaxAnalyticsFileBytes = 1024 * 1024;

using pv::json::Value;

// Past 200 events the oldest are dropped. From 20 queued, a send is due in 1 s instead of 60 s. A
// failed batch waits 300 s, and one post may take 15 s.
constexpr std::size_t kQueueBound = 200;
constexpr std::size_t kBusyQueue = 20;
constexpr std::chrono::seconds kQuietDelay{60};
constexpr std::chrono::seconds kBusyDelay{1};
constexpr std::chrono::seconds kRetryDelay{300};
constexpr std::chrono::seconds kPostLimit{15};

constexpr std::string_view kVersion = "0.6.16";

// Joins the hex with hyphens in groups of 8, 4, 4, 4 and then the rest.
std::string new_install_id() {
    std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// Erases every member with the key and then appends, so the key ends up once and last; a standard
// property overwrites a caller's property of the same name.
void set_member(Value& object, std::string_view key, Value value) {
    auto& members = object.members();
    std::erase_if(members, [&](const pv::json::Member& m) { return m.key == key; });
    members.push_back(pv::json::Member{std::string(key), std::move(value), {}});
}

// The `sub` of a JSON Web Token's payload; none for anything else.
std::optional<std::string> token_subject(std::string_view token) {
    // Decodes the text between the first and second dots, or up to the end when there is no second
    // dot: for "h.p.s" that is "p". Anything that is not base64url, not a JSON object or without a
    // non-empty string sub gives none.
    std::size_t first = token.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    std::string_view payload = token.substr(first + 1);
    payload = payload.substr(0, payload.find('.'));
    while (!payload.empty() && payload.back() == '=') payload.remove_suffix(1);
    auto bytes = pv::base64url_decode(payload, pv::Base64Tail::any);
    if (!bytes) return std::nullopt;
    auto claims = pv::json::parse(*bytes);
    if (!claims.ok() || !claims->is_object()) return std::nullopt;
    const Value* sub = claims->find("sub");
    if (!sub || !sub->is_string() || sub->as_string().empty()) return std::nullopt;
    return sub->as_string();
}

// Only a 2xx reply counts as sent; a transport error or any other status leaves the batch for a
// retry.
bool post_batch(const std::string& url, const std::string& body) {
    os::HttpRequest request;
    request.url = url;
    request.post = true;
    request.body = body;
    request.headers = {"Content-Type: application/json"};
    request.limit = kPostLimit;
    request.body_limit = std::size_t{1} << 20;
    auto answer = os::http_exchange(request);
    return answer.ok() && answer->status >= 200 && answer->status <= 299;
}

}  // namespace

// 90061 s splits into day 1 and 3661 s, which gives 1970-01-02T01:01:01Z. Negative times clamp to
// the epoch, and daily_active uses the first ten characters as the UTC date.
std::string now_text(Wall at) {
    using namespace std::chrono;
    auto seconds = duration_cast<std::chrono::seconds>(at.time_since_epoch()).count();
    if (seconds < 0) seconds = 0;
    sys_days day{days{seconds / 86400}};
    year_month_day date{day};
    long rest = static_cast<long>(seconds % 86400);
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02ld:%02ld:%02ldZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), rest / 3600,
                  rest / 60 % 60, rest % 60);
    return text;
}

// Sending is configured only when both variables are non-empty and the address passes
// allowed_base_url; trailing slashes are stripped so that "/batch/" joins with a single slash.
Config config_from_environment() {
    Config config;
    config.file = os::local_data_dir() / "analytics.json";
    const char* url = std::getenv("PYRVANE_ANALYTICS_URL");
    const char* key = std::getenv("PYRVANE_ANALYTICS_KEY");
    if (url && *url && key && *key && pv::allowed_base_url(url)) {
        std::string base = url;
        while (!base.empty() && base.back() == '/') base.pop_back();
        config.batch_url = base + "/batch/";
        config.key = key;
    }
    config.wall = [] { return std::chrono::system_clock::now(); };
    config.now = [] { return std::chrono::steady_clock::now(); };
    return config;
}

Analytics::Analytics(Config config) : config_(std::move(config)) {}

// Loads once: when state_ is already set, it returns false at once. A missing, oversized or
// rejected file gives the defaults. An empty install id is replaced and written back at once, and
// the queue and send marks are reset only here.
bool Analytics::load_locked() {
    if (state_) return false;
    auto text = pv::read_whole_file(config_.file, kMaxAnalyticsFileBytes);
    pv::Result<Saved> read = text.ok() ? read_saved(*text) : pv::Result<Saved>(text.error());
    state_ = read.ok() ? std::move(*read) : Saved{};
    if (state_->install_id.empty()) {
        state_->install_id = new_install_id();
        save_locked();
    }
    queue_.clear();
    deadline_.reset();
    in_flight_ = false;
    return true;
}

// A failed write is ignored; the in-memory state still governs this run.
void Analytics::save_locked() { (void)os::write_atomic(config_.file, saved_text(*state_)); }

// distinct_id is the user id when known, else the install id. The deadline only moves earlier:
// with 19 events queued under a 60 s deadline, the 20th makes the size 20, so now plus 1 s
// replaces it.
void Analytics::capture_locked(std::string_view event, Value properties) {
    if (!state_->enabled) return;
    if (!properties.is_object()) properties = Value::object();
    set_member(properties, "distinct_id",
               Value::string(state_->user_id ? *state_->user_id : state_->install_id));
    set_member(properties, "$lib", Value::string("pyrvane-linux"));
    set_member(properties, "app_version", Value::string(std::string(kVersion)));
    set_member(properties, "os", Value::string("linux"));
    set_member(properties, "arch", Value::string("x86_64"));
    queue_.push_back(Value::object({{"event", Value::string(std::string(event)), {}},
                                    {"properties", std::move(properties), {}},
                                    {"timestamp", Value::string(now_text(config_.wall())), {}}}));
    if (queue_.size() > kQueueBound) queue_.erase(queue_.begin(), queue_.end() - kQueueBound);
    Instant due = config_.now() + (queue_.size() < kBusyQueue ? kQuietDelay : kBusyDelay);
    if (!deadline_ || due < *deadline_) deadline_ = due;
}

void Analytics::capture(std::string_view event, Value properties) {
    std::lock_guard lock(mutex_);
    load_locked();
    capture_locked(event, std::move(properties));
}

bool Analytics::is_enabled() {
    std::lock_guard lock(mutex_);
    load_locked();
    return state_->enabled;
}

void Analytics::set_enabled(bool on) {
    std::lock_guard lock(mutex_);
    load_locked();
    state_->enabled = on;
    if (!on) {
        queue_.clear();
        deadline_.reset();
    }
    save_locked();
}

// Decodes the token outside the lock. Nothing is sent while disabled or for the user already
// stored, so each user is identified once, with the previous distinct id as $anon_distinct_id;
// email is set only when it contains '@'.
void Analytics::identify(std::string_view access_token, std::string_view email) {
    auto sub = token_subject(access_token);
    if (!sub) return;
    std::lock_guard lock(mutex_);
    load_locked();
    if (!state_->enabled || state_->user_id == *sub) return;
    std::string previous = state_->user_id ? *state_->user_id : state_->install_id;
    state_->user_id = *sub;
    save_locked();
    Value set = Value::object();
    if (email.find('@') != std::string_view::npos)
        set_member(set, "email", Value::string(std::string(email)));
    capture_locked("$identify", Value::object({{"$anon_distinct_id", Value::string(previous), {}},
                                               {"$set", std::move(set), {}}}));
}

void Analytics::forget_user() {
    std::lock_guard lock(mutex_);
    load_locked();
    state_->user_id.reset();
    save_locked();
}

// The date is saved before the event is queued, so the event goes out at most once per UTC date
// even if its post fails. Kinds ("a",2),("b",3) give agents_a 2, agents_b 3 and agents_running 5.
void Analytics::daily_active(const KindCounts& kinds) {
    std::lock_guard lock(mutex_);
    load_locked();
    if (!state_->enabled) return;
    std::string today = now_text(config_.wall()).substr(0, 10);
    if (state_->last_active == today) return;
    state_->last_active = today;
    save_locked();
    std::uint64_t running = 0;
    Value properties = Value::object();
    for (const auto& [kind, count] : kinds) {
        running += count;
        set_member(properties, "agents_" + kind, Value::u64(count));
    }
    set_member(properties, "agents_running", Value::u64(running));
    capture_locked("pyrvane_active", std::move(properties));
}

// The call that first loads the state returns without sending. The queue is copied, not moved, so
// events stay until finish_batch drops the sent prefix; clearing the deadline lets new captures
// set a fresh one.
void Analytics::start_sender() {
    std::vector<Value> batch;
    {
        std::lock_guard lock(mutex_);
        if (load_locked()) return;
        if (!state_->enabled || config_.batch_url.empty() || config_.key.empty()) return;
        if (in_flight_ || queue_.empty() || !deadline_ || config_.now() < *deadline_) return;
        in_flight_ = true;
        deadline_.reset();
        batch = queue_;
    }
    const std::size_t count = batch.size();
    std::string body = pv::json::compact(pv::json::to_sorted(Value::object(
        {{"api_key", Value::string(config_.key), {}}, {"batch", Value::array(std::move(batch)), {}}})));
    try {
        // The thread keeps a shared_ptr to this object, so the instance must be owned by one, as
        // process_analytics_shared arranges.
        std::thread([self = shared_from_this(), body = std::move(body), count] {
            self->finish_batch(post_batch(self->config_.batch_url, body), count);
        }).detach();
    } catch (const std::system_error&) {
        finish_batch(false, count);  // no thread: the batch waits as after a failed post
    }
}

// The in-flight mark clears either way. min guards against a queue that shrank meanwhile, for
// instance when set_enabled(false) cleared it. On failure, now plus 300 s replaces any deadline.
void Analytics::finish_batch(bool succeeded, std::size_t count) {
    std::lock_guard lock(mutex_);
    load_locked();
    in_flight_ = false;
    if (succeeded) {
        queue_.erase(queue_.begin(),
                     queue_.begin() + static_cast<std::ptrdiff_t>(std::min(count, queue_.size())));
    } else {
        deadline_ = config_.now() + kRetryDelay;
    }
}

Saved Analytics::saved() {
    std::lock_guard lock(mutex_);
    load_locked();
    return *state_;
}

std::vector<Value> Analytics::queued() {
    std::lock_guard lock(mutex_);
    return queue_;
}

std::optional<Instant> Analytics::deadline() {
    std::lock_guard lock(mutex_);
    return deadline_;
}

bool Analytics::in_flight() {
    std::lock_guard lock(mutex_);
    return in_flight_;
}

std::shared_ptr<Analytics> process_analytics_shared() {
    // Never destroyed: a sender thread may still hold it at exit.
    static auto* analytics =
        new std::shared_ptr<Analytics>(std::make_shared<Analytics>(config_from_environment()));
    return *analytics;
}

Analytics& process_analytics() { return *process_analytics_shared(); }

void capture(std::string_view event, Value properties) {
    process_analytics().capture(event, std::move(properties));
}
bool is_enabled() { return process_analytics().is_enabled(); }
void set_enabled(bool on) { process_analytics().set_enabled(on); }
void identify(std::string_view access_token, std::string_view email) {
    process_analytics().identify(access_token, email);
}
void forget_user() { process_analytics().forget_user(); }
void daily_active(const KindCounts& kinds) { process_analytics().daily_active(kinds); }
void start_sender() { process_analytics().start_sender(); }

}  // namespace analytics
