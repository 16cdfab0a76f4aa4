#include "serve/service_table.h"

#include "harness/access_token.h"
#include "launch/installed.h"
#include "models/model_list.h"
#include "toolkit/toolkit.h"

namespace serve {

std::shared_ptr<const EngineServices> engine_services() {
    auto s = std::make_shared<EngineServices>();
    s->read_toolkit = [] { return toolkit::read(); };
    s->refresh_toolkit = []() -> pv::Result<std::string> {
        auto path = PV_TRY(toolkit::refresh());
        return path.string();
    };
    s->fetch_models = [](model::AgentKind kind) -> pv::Result<std::vector<EngineEvent>> {
        auto list = PV_TRY(models::fetch_catalogue(kind));
        std::vector<EngineEvent> out;
        for (const models::ModelOption& m : list)
            out.push_back(EngineEvent::parse(pv::json::compact(m.to_value())));
        return out;
    };
    s->installed_report = [] { return EngineEvent::parse(launch::installed_report().serialize()); };
    s->write_token_file = [](std::optional<std::pair<std::string, std::uint64_t>> token) {
        if (token)
            harness::store_access_token(std::move(token->first), token->second);
        else
            harness::clear_access_token();
    };
    return s;
}

}  // namespace serve
