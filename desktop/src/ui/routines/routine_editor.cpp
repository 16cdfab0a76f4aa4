/*
 * Draws the routine editor and turns its clicks into queued actions. show_editor runs the form's
 * lines top to bottom, and each widget writes straight into the model::Form it is given. Right
 * after the agent line, models_to_load compares models_kind with kind and queues a RequestModels
 * action only when they differ. A "Confirm and save" click gives the form an operation_id if it
 * has none, and save_command builds the JSON command appended to ctx.actions. Each widget is
 * followed by an a11y::record_item call, so the recorder sees the same items the user does.
 */
#include "ui/routines/routine_editor.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <array>
#include <utility>

#include "common/random_uuid.h"
#include "ui/a11y/recorder.h"
#include "ui/components/field_sync.h"
#include "ui/components/text.h"
#include "ui/components/text_field.h"
#include "ui/sessions/pickers.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/style.h"

namespace ui::routines {

using pv::json::Member;
using pv::json::Value;

namespace {

// Index 0 is Monday. weekday_name and weekday_choices both map a weekday number to a word by its
// position here, so reordering this array changes which day a saved number means.
constexpr std::array<std::string_view, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                       "Friday", "Saturday", "Sunday"};
// The chosen word is stored verbatim in form.kind and sent as the draft's "kind".
constexpr std::array<std::string_view, 3> kKinds = {"vesmark", "claude", "codex"};
constexpr std::array<std::string_view, 3> kCadences = {"daily", "weekdays", "weekly"};
constexpr std::string_view kPreferencesNote =
    "Preferences are instructions, not enforced restrictions. Runs use the selected agent's account and "
    "credits. No overlapping runs. Repeated DST times run once; nonexistent times are skipped.";

// An empty string is blank too, because find_first_not_of on "" returns npos. can_save relies on
// this, so a name of only spaces counts as missing.
bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n\f\v") == std::string::npos; }

void small_text(std::string_view text, theme::Rgba color = theme::white(255)) {
    const theme::TextStyle& small = theme::text_style("small");
    components::label_str(text, small.size, small.face, color);
}

// A line of selectable words: the one equal to `value` is shown selected; a
// click sets `value` to its word.
template <std::size_t N>
void choice_line(std::string_view caption, const std::array<std::string_view, N>& words, std::string& value) {
    // Lifts the caption's baseline to match the framed selectables that follow on the same row.
    ImGui::AlignTextToFramePadding();
    components::label_str(caption, 12.5f, theme::Face::Regular, theme::white(255));
    for (std::string_view word : words) {
        ImGui::SameLine();
        const std::string label(word);
        const bool selected = value == word;
        // An explicit text-sized width keeps the selectables side by side. With a width of 0, Dear
        // ImGui stretches a selectable across the remaining row.
        const ImVec2 size = ImGui::CalcTextSize(label.c_str());
        // When `value` matches no word, no word shows selected until one is clicked.
        if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_None, size)) value = label;
        a11y::record_item(a11y::Role::CheckBox, word, selected);
    }
}

// A multi-line field over a std::string, four rows high, with its hint
// painted while it is empty.
void multi_line_field(std::string_view id, std::string& text, std::string_view hint) {
    // The "##" prefix gives the widget an id with no visible label.
    const std::string label = "##" + std::string(id);
    // std::string always owns capacity()+1 bytes counting its terminator, and that is the buffer
    // size passed below. The reserve makes sure the capacity is larger than the current size.
    text.reserve(text.size() + 1);
    // The sync object is built from the same id and string before the widget, and is finished by
    // done(text) after it.
    components::FieldSync sync(ImGui::GetID(label.c_str()), text);
    components::SyncedText data{&text, &sync};
    // The field is four text lines plus the frame padding above and below, and as wide as the
    // space left on the row.
    const ImVec2 size(ImGui::GetContentRegionAvail().x,
                      4 * ImGui::GetTextLineHeight() + 2 * ImGui::GetStyle().FramePadding.y);
    // The field's top-left corner is taken before the widget moves the cursor, so the hint can be
    // painted inside its padding.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // CallbackResize lets synced_text_callback grow the std::string when typing outgrows the
    // buffer. `data` hands the callback both the string and its sync.
    ImGui::InputTextMultiline(label.c_str(), text.data(), text.capacity() + 1, size,
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackAlways,
                              components::synced_text_callback, &data);
    sync.done(text);
    // The hint is painted over the field by hand, in the secondary colour, only while the text is
    // empty.
    if (text.empty()) {
        const text::Layout lay = text::layout_line(hint, theme::Face::Regular, 12.5f, theme::kSecondaryText);
        const ImVec2 pad = ImGui::GetStyle().FramePadding;
        text::paint(ImGui::GetWindowDrawList(), ImVec2(at.x + pad.x, at.y + pad.y), lay);
    }
    a11y::record_item(a11y::Role::TextInput, hint);
}

void single_line_field(std::string_view id, std::string& text, std::string_view hint) {
    components::text_field(id, text, hint, ImGui::GetContentRegionAvail().x);
}

bool plain_button(std::string_view caption) {
    const std::string label(caption);
    const bool clicked = ImGui::Button(label.c_str());
    a11y::record_item(a11y::Role::Button, caption);
    return clicked;
}

}  // namespace

// Numbers above 6 clamp to "Sunday": 9 reads "Sunday", though weekday_choices would then show no
// day selected.
std::string_view weekday_name(std::uint32_t weekday) { return kWeekdays[weekday > 6 ? 6 : weekday]; }

// The hex string is cut into groups of 8, 4, 4, 4 and the rest, joined by four dashes. For 32 hex
// characters that gives 36 characters.
std::string new_operation_id() {
    const std::string hex = pv::random_uuid_hex();
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) +
           "-" + hex.substr(20);
}

// "model" is null when no model is chosen. "weekday" is sent for every cadence. "requestId" falls
// back to "" only if operation_id is unset, which routine_editor prevents. "id" and "revision" are
// null for a routine not yet saved.
Value save_command(const model::Form& form) {
    auto text = [](const std::string& s) { return Value::string(s); };
    Value draft = Value::object(std::vector<Member>{
        {"name", text(form.name), {}},
        {"prompt", text(form.prompt), {}},
        {"cwd", text(form.cwd), {}},
        {"kind", text(form.kind), {}},
        {"model", form.model ? text(*form.model) : Value(), {}},
        {"timezone", text(form.timezone), {}},
        {"cadence", text(form.cadence), {}},
        {"hour", Value::u64(form.hour), {}},
        {"minute", Value::u64(form.minute), {}},
        {"weekday", Value::u64(form.weekday), {}},
        {"preferences", text(form.preferences), {}},
    });
    return Value::object(std::vector<Member>{
        {"action", Value::string("save"), {}},
        {"draft", std::move(draft), {}},
        {"requestId", text(form.operation_id.value_or("")), {}},
        {"id", form.routine_id ? text(*form.routine_id) : Value(), {}},
        {"revision", form.routine_revision ? Value::i64(*form.routine_revision) : Value(), {}},
    });
}

// While a routine command is pending, saving stays off. Timezone, folder and model are not checked
// here.
bool can_save(const model::Model& model, const model::Form& form) {
    return !model.routine_pending && !blank(form.name) && !blank(form.prompt);
}

// The early return makes the request happen once per kind change rather than every frame. The
// model is dropped only when a kind had been loaded before. form_for_edit clears models_kind, so
// an edited routine keeps its model on the first frame, and a later switch of agent clears it.
std::optional<std::string> models_to_load(model::Form& form) {
    if (form.models_kind == form.kind) return std::nullopt;
    if (form.models_kind) form.model.reset();
    form.models_kind = form.kind;
    form.model_searching = false;
    form.model_filter.clear();
    return form.kind;
}

void kind_picker(std::string& kind) { choice_line("Agent", kKinds, kind); }

bool model_picker(const std::string& kind, const model::Model& model, const ui::Environment& env,
                  std::optional<std::string>& chosen, bool& searching, std::string& filter) {
    // A kind whose list has not arrived passes nullptr to the picker.
    const auto it = model.new_session.models.find(kind);
    const model::ModelList* list = it == model.new_session.models.end() ? nullptr : &it->second;
    // When this returns true, show_editor queues another RequestModels for the current kind.
    return sessions::model_picker(kind, list, chosen, searching, filter, env);
}

void cadence_picker(std::string& cadence) { choice_line("Repeat", kCadences, cadence); }

// These items are drawn inside the Day combo's popup, so a click both sets the day and closes the
// list.
void weekday_choices(std::uint32_t& weekday) {
    for (std::uint32_t day = 0; day < kWeekdays.size(); ++day) {
        const std::string label(kWeekdays[day]);
        const bool selected = weekday == day;
        if (ImGui::Selectable(label.c_str(), selected)) weekday = day;
        a11y::record_item(a11y::Role::MenuItem, label, selected);
    }
}

void time_picker(std::uint32_t& hour, std::uint32_t& minute) {
    ImGui::AlignTextToFramePadding();
    components::label_str("Time", 12.5f, theme::Face::Regular, theme::white(255));
    ImGui::SameLine();
    // The limits are static so the pointers DragScalar receives stay valid.
    static constexpr std::uint32_t kZero = 0, kLastHour = 23, kLastMinute = 59;
    ImGui::SetNextItemWidth(48);
    // A drag changes the value by 0.2 per pixel, and AlwaysClamp keeps even typed values within 0
    // to 23. "%02u" shows 7 as "07".
    ImGui::DragScalar("##routine-hour", ImGuiDataType_U32, &hour, 0.2f, &kZero, &kLastHour, "%02u",
                      ImGuiSliderFlags_AlwaysClamp);
    a11y::record_item(a11y::Role::TextInput, "Hour");
    ImGui::SameLine();
    components::label_str(":", 12.5f, theme::Face::Regular, theme::white(255));
    ImGui::SameLine();
    ImGui::SetNextItemWidth(48);
    ImGui::DragScalar("##routine-minute", ImGuiDataType_U32, &minute, 0.2f, &kZero, &kLastMinute, "%02u",
                      ImGuiSliderFlags_AlwaysClamp);
    a11y::record_item(a11y::Role::TextInput, "Minute");
}

// The save check repeats `enabled` even though BeginDisabled already blocks the click, so an
// action is queued only when can_save held this frame. Cancel closes the form and leaves its
// fields as they are.
void routine_editor(ui::ScreenContext& ctx, model::Form& form) {
    const bool enabled = can_save(ctx.model, form);
    ImGui::BeginDisabled(!enabled);
    const bool save = plain_button("Confirm and save");
    ImGui::EndDisabled();
    ImGui::SameLine();
    const bool cancel = plain_button("Cancel");
    if (save && enabled) {
        // The id is made once and kept on the form, so every later save of the same form sends the
        // same requestId.
        if (!form.operation_id) form.operation_id = new_operation_id();
        ctx.actions.push_back(app::Action::RoutineCommand{save_command(form)});
    }
    if (cancel) form.open = false;
}

void show_editor(ui::ScreenContext& ctx, model::Form& form) {
    ImGui::PushID("routine-editor");
    // A form with a routine_id edits an existing routine; one without creates a new routine.
    components::label_str(form.routine_id ? "Edit routine" : "New routine", 13, theme::Face::Semibold,
                          theme::white(255));
    single_line_field("routine-name", form.name, "Name");
    multi_line_field("routine-prompt", form.prompt, "What should the agent do?");
    single_line_field("routine-cwd", form.cwd, "Full project folder path");
    kind_picker(form.kind);
    // This runs after kind_picker, so a click on another agent queues its model load in the same
    // frame.
    if (auto kind = models_to_load(form)) ctx.actions.push_back(app::Action::RequestModels{std::move(*kind)});
    ImGui::PushID("routine-model");
    if (model_picker(form.kind, ctx.model, ctx.env, form.model, form.model_searching, form.model_filter))
        ctx.actions.push_back(app::Action::RequestModels{form.kind});
    ImGui::PopID();
    cadence_picker(form.cadence);
    // The day combo appears only for "weekly". The stored weekday is kept, and still saved, under
    // the other cadences.
    if (form.cadence == "weekly") {
        ImGui::AlignTextToFramePadding();
        components::label_str("Day", 12.5f, theme::Face::Regular, theme::white(255));
        ImGui::SameLine();
        const std::string shown(weekday_name(form.weekday));
        ImGui::SetNextItemWidth(140);
        const bool open = ImGui::BeginCombo("##routine-day", shown.c_str());
        a11y::record_item(a11y::Role::Button, "Day: " + shown);
        if (open) {
            weekday_choices(form.weekday);
            ImGui::EndCombo();
        }
    }
    time_picker(form.hour, form.minute);
    single_line_field("routine-timezone", form.timezone, "IANA timezone, e.g. America/Los_Angeles");
    // This is only a note: can_save ignores the zone, so saving stays possible.
    if (blank(form.timezone)) components::label_str(kNoTimezone, 12.5f, theme::Face::Regular, theme::kAccent);
    multi_line_field("routine-preferences", form.preferences, "Preferences");
    small_text(kPreferencesNote);
    // The button line comes last and reads the form as edited by all the lines above it.
    routine_editor(ctx, form);
    ImGui::PopID();
}

}  // namespace ui::routines
