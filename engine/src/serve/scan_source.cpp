#include "serve/scan_source.h"

#include "history/agent_history.h"
#include "procs/scanner.h"

namespace serve {

namespace {

// The engine's own source: the session scanner over the real process table.
// Histories are read through the same scanner, so they come from what this
// thread's last scan found.
class SessionScanner final : public ScanSource {
public:
    std::vector<model::Agent> scan() override { return scanner_.scan(); }
    std::optional<std::vector<model::ChatMessage>> history(const model::Agent& agent) override {
        return history::agent_history(scanner_, agent);
    }

private:
    procs::Scanner scanner_;
};

}  // namespace

std::unique_ptr<ScanSource> make_scan_source() { return std::make_unique<SessionScanner>(); }

}  // namespace serve
