// The phone host with two phones whose sessions are active and authenticated.
// The bytes are records of a 2-byte big-endian length and that many bytes; by
// the record's first byte: 0 moves the clock on by the next byte in seconds
// and finishes the pending replies; any other even byte sends the rest of the
// record as one frame from a phone (sealed with its transport keys, so it
// reaches the request stream); an odd byte hands the rest to the host as a
// raw relay message. The host must answer each relay message that reads with
// its acknowledgement first, write only envelopes that read, and keep its
// bounds (16 pending replies of at most 8 waiters, 256 remembered replies).
#include "mobile/phone_host.h"

#include <algorithm>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/target.h"
#include "mobile/byte_order.h"
#include "mobile/pending_replies.h"
#include "mobile/phone_sessions.h"
#include "mobile/relay_envelope.h"

namespace fuzz {

namespace {

constexpr const char* kPhones[] = {"c0ffee00-1234-4abc-9def-0123456789ab",
                                   "c0ffee00-1234-4abc-9def-0123456789ac"};

struct Sink : mobile::host::RelaySink {
    std::vector<mobile::frames::Bytes> out;
    pv::Status write_binary(std::span<const std::uint8_t> m) override {
        out.emplace_back(m.begin(), m.end());
        return pv::ok();
    }
};

struct Road : mobile::host::DeliveryRoad {
    std::vector<std::shared_ptr<mobile::host::OutcomeChannel>> channels;
    std::shared_ptr<mobile::host::OutcomeChannel> post(mobile::host::PhoneDeliveryJob) override {
        channels.push_back(std::make_shared<mobile::host::OutcomeChannel>());
        if (channels.size() % 3 == 0) channels.back()->send(mobile::outcome::Delivered{});
        return channels.back();
    }
};

mobile::noise::Key key_of(std::uint8_t b) {
    mobile::noise::Key k;
    k.fill(b);
    return k;
}

std::string check_writes(const Sink& sink, bool ack_first, std::uint64_t session) {
    for (std::size_t i = 0; i < sink.out.size(); ++i) {
        const auto& m = sink.out[i];
        const bool ack = m.size() == mobile::frames::kAckBytes && m[0] == mobile::frames::kAck;
        if (i == 0 && ack_first) {
            if (!ack || mobile::get_be64(m.data() + 1) != session)
                return "a relay message was not acknowledged first";
            continue;
        }
        if (ack) return "an acknowledgement came out of place";
        if (!mobile::frames::read_envelope(m).ok()) return "the host wrote an envelope that does not read";
    }
    return "";
}

}  // namespace

std::string phone_host(std::string_view bytes) {
    Sink sink;
    Road road;
    auto now = mobile::host::Clock::time_point(std::chrono::hours(1000));
    mobile::host::PhoneHost host;
    host.identity.host_id = "5f0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
    host.identity.canvas_id = "6a0c1d2e-3a4b-4c5d-8e6f-708192a3b4c5";
    host.deps.sink = &sink;
    host.deps.road = &road;
    host.deps.now = [&now] { return now; };
    host.deps.wall_ms = [] { return std::uint64_t{1'767'225'600'000}; };
    host.deps.log = [](std::string_view) {};
    host.deps.phone_dir = "/nonexistent/pyrvane-fuzz-phone";
    host.deps.registry = [](std::string_view) {
        return mobile::api::CallResult<std::optional<mobile::api::RegistryEntry>>(std::nullopt);
    };
    host.deps.agents = [] {
        model::Agent a;
        a.id = a.handle = "claude-1";
        a.can_reply = true;
        return std::vector<model::Agent>{a};
    };
    std::vector<mobile::noise::TransportState> phones;
    for (const char* bind : kPhones) {
        mobile::host::PhoneSession s;
        s.bind = bind;
        s.session = 1;
        s.stage = mobile::host::Stage::active;
        s.noise = mobile::noise::TransportState::from_keys(key_of(1), key_of(2));
        s.credential = "fuzz-credential-0123456789abcdefghijklmnop";
        s.last_activity = now;
        host.sessions.emplace(bind, std::move(s));
        phones.push_back(mobile::noise::TransportState::from_keys(key_of(2), key_of(1)));
    }

    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    std::size_t at = 0;
    while (at + 2 <= bytes.size()) {
        std::size_t n = (std::size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        n = std::min(n, bytes.size() - at);
        const std::span<const std::uint8_t> record(data + at, n);
        at += n;
        if (record.empty()) continue;
        const std::span<const std::uint8_t> rest = record.subspan(1);
        sink.out.clear();
        if (record[0] == 0) {
            now += std::chrono::seconds(rest.empty() ? 1 : rest[0]);
            mobile::host::finish_pending(host);
            if (auto fault = check_writes(sink, false, 0); !fault.empty()) return fault;
        } else if (record[0] & 1) {
            mobile::host::handle_relay_message(host, rest);
            auto env = mobile::frames::read_envelope(rest);
            if (auto fault = check_writes(sink, env.ok(), env.ok() ? env->session : 0); !fault.empty())
                return fault;
            if (!env.ok() && !sink.out.empty()) return "a relay message that does not read was answered";
        } else {
            const std::size_t which = (record[0] >> 1) & 1;
            if (!host.sessions.contains(kPhones[which])) continue;
            auto sealed = mobile::noise::encrypt(phones[which], rest);
            if (!sealed.ok()) continue;
            auto env = mobile::frames::write_envelope(mobile::frames::kData, kPhones[which], 1, *sealed);
            if (!env.ok()) return "a data envelope could not be built";
            mobile::host::handle_relay_message(host, *env);
            if (auto fault = check_writes(sink, true, 1); !fault.empty()) return fault;
        }
        if (host.pending.size() > mobile::host::kMaxPendingReplies) return "more than 16 pending replies";
        for (const auto& p : host.pending) {
            if (p.waiters.empty() || p.waiters.size() > mobile::host::kMaxWaiters)
                return "a pending reply's waiters out of bounds";
        }
        if (host.remembered.size() > mobile::host::kMaxRememberedReplies)
            return "more than 256 remembered replies";
    }
    return "";
}

}  // namespace fuzz
