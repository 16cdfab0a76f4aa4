// The engine's own services as the request dispatcher and the request
// threads reach them: sessions and terminals, the toolkit file, the model
// lists, the harness, the bus, the cards, the installed-agents report, the
// account token and the computer-use driver.
#pragma once

#include <memory>

#include "cards/card_store.h"
#include "serve/engine_services.h"

namespace serve {

// The services of this engine, set up once before the loop starts. `cards`
// is the cards service's store, or null when this engine does not serve
// the cards (then `card.answer` is answered kNoCardsText).
EngineServices engine_services(std::shared_ptr<cards::CardStore> cards);

}  // namespace serve
