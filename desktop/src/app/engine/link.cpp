/*
 * Adapts an owned os::Engine to the EngineLink interface the App talks to. Each override forwards
 * straight to the engine, and wrap_engine is the only place that builds the adapter, so callers
 * hold only the EngineLink.
 */
#include "app/engine/link.h"

namespace app {
namespace {

class ChildEngine final : public EngineLink {
public:
    explicit ChildEngine(std::unique_ptr<os::Engine> engine) : engine_(std::move(engine)) {}

    std::optional<os::EngineMessage> try_receive() override { return engine_->try_receive(); }
    std::vector<pv::json::Value> take_pending_events() override { return engine_->take_pending_events(); }
    pv::Status write_line(const pv::json::Value& value) override {
        // Requests are written through the handle from engine_->input(), the same call input()
        // uses to give workers their handle, rather than through a method on the engine.
        return os::write_line(engine_->input(), value);
    }
    os::EngineInput input() const override { return engine_->input(); }
    pv::Status restart() override { return engine_->restart(); }
    void stop() override { engine_->stop(); }
    void init_agent_summary(std::shared_ptr<os::NotificationSink> sink, bool notifications,
                            bool notify_finished) override {
        engine_->init_agent_summary(std::move(sink), notifications, notify_finished);
    }
    void set_notify_flags(bool notifications, bool notify_finished) override {
        engine_->set_notify_flags(notifications, notify_finished);
    }

private:
    // Sole owner: the engine lives exactly as long as this adapter does.
    std::unique_ptr<os::Engine> engine_;
};

}  // namespace

std::unique_ptr<EngineLink> wrap_engine(std::unique_ptr<os::Engine> engine) {
    return std::make_unique<ChildEngine>(std::move(engine));
}

}  // namespace app
