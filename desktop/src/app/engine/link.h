// The App's view of its engine: the messages of the reader thread, the
// events set aside, the request writer and the restart. The running program
// wraps os::Engine; frame tests use a scripted engine.
//
// Threads: the UI thread; input() is handed to workers, which write through
// its lock.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "common/json/value.h"
#include "common/result.h"
#include "os/engine/channel.h"
#include "os/engine/engine.h"

namespace app {

class EngineLink {
public:
    virtual ~EngineLink() = default;
    virtual std::optional<os::EngineMessage> try_receive() = 0;
    virtual std::vector<pv::json::Value> take_pending_events() = 0;
    // Writes one request line.
    virtual pv::Status write_line(const pv::json::Value& value) = 0;
    virtual os::EngineInput input() const = 0;
    // Stops the engine and starts a new one; on failure the old channel stays.
    virtual pv::Status restart() = 0;
    // Stops the engine (shutdown line, then kill after the grace time).
    virtual void stop() = 0;
    virtual void init_agent_summary(std::shared_ptr<os::NotificationSink> sink, bool notifications,
                                    bool notify_finished) = 0;
    // The two notification switches the reader thread reads.
    virtual void set_notify_flags(bool notifications, bool notify_finished) = 0;
};

// The running engine child.
std::unique_ptr<EngineLink> wrap_engine(std::unique_ptr<os::Engine> engine);

}  // namespace app
