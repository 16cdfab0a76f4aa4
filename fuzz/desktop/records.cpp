// Every record the desktop reads from outside: the engine's events (the
// agents of a snapshot, the cards, the link status), its own files (the state
// file, settings.json, the saved Ask conversations) and the saved view
// models read by the text rules. The saved conversations must also read back
// from what the desktop writes of them.
#include "app/state_file.h"
#include "fuzz/target.h"
#include "model/account_state.h"
#include "model/agents/agent.h"
#include "model/agents/answer.h"
#include "model/agents/chat.h"
#include "model/ask/ask.h"
#include "model/caps.h"
#include "model/capture.h"
#include "model/cards.h"
#include "model/engine_health.h"
#include "model/fixture.h"
#include "model/launch_preview.h"
#include "model/models.h"
#include "model/notices.h"
#include "model/point_ask_model.h"
#include "model/routine_form.h"
#include "model/settings.h"
#include "model/status.h"
#include "model/system_state.h"
#include "model/view.h"

namespace fuzz {

namespace {

using model::Value;

// A failure of the text path is one line ending in its position.
std::string check_failure(const pv::Error& e) {
    const std::string& m = e.message;
    auto at = m.rfind(" at line ");
    if (m.find('\n') != std::string::npos || at == std::string::npos || at == 0 ||
        m.find(" column ", at) == std::string::npos)
        return "text failure without one line and a position: " + m;
    return "";
}

template <class T>
std::string read_saved(std::string_view text) {
    auto r = model::read_text<T>(text);
    return r.ok() ? "" : check_failure(r.error());
}

// The saved view model's records, each over the whole input.
std::string read_saved_records(std::string_view text) {
    std::string (*const readers[])(std::string_view) = {
        read_saved<model::EngineHealth>,
        read_saved<model::Toast>,
        read_saved<model::DictationOffer>,
        read_saved<model::UpdateInfo>,
        read_saved<model::AccountState>,
        read_saved<model::OwnKeyState>,
        read_saved<model::SystemState>,
        read_saved<model::VesmarkLink>,
        read_saved<model::Caps>,
        read_saved<model::Prefs>,
        read_saved<std::vector<model::Agent>>,
        read_saved<model::AppContext>,
        read_saved<model::HarnessStatus>,
        read_saved<model::LaunchPreview>,
        read_saved<model::Capture>,
        read_saved<model::AgentAnswer>,
        read_saved<std::optional<model::View>>,
        read_saved<model::PointAskPhase>,
    };
    for (auto read : readers)
        if (auto fault = read(text); !fault.empty()) return fault;
    return "";
}

// The text rules over the whole input, for each record read from text.
void read_texts(std::string_view text) {
    (void)model::Agent::deserialize(text);
    (void)model::Agent::deserialize_option(text);
    (void)model::Agent::visit_seq(text);
    (void)model::Card::deserialize(text);
    (void)model::CardLaunch::visit_seq(text);
    (void)model::CardFile::deserialize_option_vec(text);
    (void)model::Chat::deserialize(text);
    (void)model::ModelList::deserialize(text);
    (void)model::Prefs::deserialize(text);
    (void)model::Turns::deserialize(text);
    (void)model::Form::deserialize(text);
    (void)model::AppContext::deserialize(text);
    (void)model::TaskLink::deserialize(text);
    (void)model::Settings::from_text(text);
    (void)model::surface_from_text(text);
    (void)app::read_state_text(text);
    (void)app::seed_prefs(text);
}

// The live rules over a parsed value.
std::string read_live(const Value& v) {
    (void)model::Agent::collect_valid(&v);
    if (const Value* agents = v.is_object() ? v.find("agents") : nullptr)
        (void)model::Agent::collect_valid(agents);
    (void)model::launches_from_event(v);
    (void)model::VesmarkLink::from_event(v);
    (void)model::Agent::deserialize_value(v);
    (void)model::Chat::deserialize_value(v);
    (void)model::ModelList::deserialize_value(v);
    (void)model::HarnessStatus::deserialize_value(v);
    (void)model::ComputerStatus::deserialize_value(v);
    (void)model::Form::deserialize_value(v);
    (void)model::Form::visit_map_value(v);
    (void)model::Prefs::deserialize_value(v);
    (void)model::Settings::deserialize_value(v);
    const std::vector<model::Conversation> saved = model::Conversation::collect_valid(v);
    if (!saved.empty()) {
        const std::string written = model::conversations_text(saved);
        const pv::Result<Value> parsed = model::parse_text(written);
        if (!parsed.ok()) return "saved conversations do not parse back: " + parsed.error().full_text();
        const std::vector<model::Conversation> back = model::Conversation::collect_valid(*parsed);
        if (back != saved) return "saved conversations read back changed: " + written;
    }
    return "";
}

}  // namespace

std::string desktop_records(std::string_view bytes) {
    read_texts(bytes);
    if (auto fault = read_saved_records(bytes); !fault.empty()) return fault;
    const pv::Result<Value> v = model::parse_text(bytes);
    if (!v.ok()) return "";
    return read_live(*v);
}

}  // namespace fuzz
