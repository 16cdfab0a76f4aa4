#include "serve/scan_source.h"

namespace serve {

namespace {

// A scanner with no session sources: it finds no agents, and so no history.
// The session scanner takes its place once it is built.
class NoSessionSources final : public ScanSource {
public:
    std::vector<model::Agent> scan() override { return {}; }
    std::optional<std::vector<model::ChatMessage>> history(const model::Agent&) override {
        return std::nullopt;
    }
};

}  // namespace

std::unique_ptr<ScanSource> make_scan_source() { return std::make_unique<NoSessionSources>(); }

}  // namespace serve
