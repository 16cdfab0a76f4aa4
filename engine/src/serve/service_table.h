// The engine's own services as the request dispatcher and the request
// threads reach them: the toolkit file, the model lists, the installed-agents
// report and the account token. Members whose service is not built yet stay
// empty (engine_services.h says how each missing one is answered).
#pragma once

#include <memory>

#include "serve/engine_services.h"

namespace serve {

// The services of this engine, set up once before the loop starts.
std::shared_ptr<const EngineServices> engine_services();

}  // namespace serve
