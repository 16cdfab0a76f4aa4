/*
 * Draws the pickers of the New Session form: agent chips with a menu for more agents, the model
 * picker with its search, and the folder picker, along with the shared field, spinner row and
 * Enter helper they use. Most choices go out as actions appended to ctx.actions (ChooseKind,
 * ChooseModel, RequestModels, OpenAgentHomePage, PickFolder), while the folder menu writes
 * form.folder directly. take_enter_presses removes matching Enter presses from the frame's event
 * list, so each press has one consumer and the drawing order decides which one gets it. model_row
 * gives model_picker a copy of the chosen model and compares the result afterwards, so a change
 * becomes one ChooseModel action and also resets the search.
 */
#include "ui/sessions/pickers.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <variant>

#include "common/utf8.h"
#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/popup_place.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/components/text_field.h"
#include "ui/helpers/small_helpers.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/sessions/launch_rules.h"
#include "ui/sessions/model_search.h"
#include "ui/text/layout.h"

namespace sessions {

namespace {

// The window system's codes of Enter and keypad Enter.
constexpr int kEnterKey = 257;
constexpr int kKeypadEnterKey = 335;

// The kinds a picker can point to, in their fixed order.
constexpr std::string_view kGettableKinds[] = {"claude", "codex",  "gemini",  "opencode", "pi",     "vesmark",
                                               "grok",   "cursor", "copilot", "qwen",     "goose",  "aider",
                                               "amp",    "kimi",   "droid",   "crush",    "auggie", "muse"};

// The text is copied into a std::string to get the terminated string list_row needs.
bool menu_entry(std::string_view text) {
    const std::string label(text);
    const bool clicked = components::list_row(label.c_str());
    a11y::record_item(a11y::Role::MenuItem, text);
    return clicked;
}

void tooltip(const components::Response& r, std::string_view text) {
    if (r.hovered) components::tooltip(text);
}

}  // namespace

// Returns how many presses were removed; 0 when there is no frame input.
int take_enter_presses(bool shift) {
    input::FrameInput* frame = input::current();
    if (frame == nullptr) return 0;
    int taken = 0;
    std::erase_if(frame->events(), [&](const input::Event& e) {
        const auto* p = std::get_if<input::KeyPress>(&e);
        if (p == nullptr || (p->key != kEnterKey && p->key != kKeypadEnterKey)) return false;
        // The Shift state must match exactly and no Alt, Ctrl or Super may be held, so Ctrl+Enter
        // and the like stay in the input.
        if (p->alt || p->ctrl || p->super || p->shift != shift) return false;
        ++taken;
        return true;
    });
    return taken;
}

components::Response picker_field(std::string_view id_text, theme::IconKind icon, std::string_view text) {
    const float width = ImGui::GetContentRegionAvail().x;
    // Always the full available width and 34 points tall.
    components::Response r = components::allocate(components::make_id(id_text), ImVec2(width, 34));
    ImDrawList* l = ImGui::GetWindowDrawList();
    const theme::Rgba outline = r.focused ? theme::at_alpha(theme::kAccent, 153) : theme::kHairline;
    paint::draw(l, paint::RectShape{r.rect, 10, r.hovered ? theme::kHairline : theme::kFaintFill,
                                    paint::Stroke{1, outline}});
    const theme::Rgba c = theme::white(r.pressed ? 179 : 230);
    const float mid = r.rect.GetCenter().y;
    paint::Painter painter(l);
    theme::paint_icon(painter, ImRect(ImVec2(r.rect.Min.x + 13, mid - 7), ImVec2(r.rect.Min.x + 27, mid + 7)),
                      icon, c);
    theme::paint_icon(painter, ImRect(ImVec2(r.rect.Max.x - 21, mid - 5), ImVec2(r.rect.Max.x - 11, mid + 5)),
                      theme::IconKind::ChevronUpDown, c);
    // 66 points are reserved: the text starts 34 in, after the icon, and the chevron takes the
    // right end.
    const float limit = width - 66;
    // Measured in the same face and size as it is painted, so the elided width matches what is
    // drawn.
    const std::string shown = elide_middle(text, limit, [](std::string_view s) {
        return text::layout_line(s, theme::Face::Regular, 12.5f, theme::white(255)).size.x;
    });
    const text::Layout lay = text::layout_line(shown, theme::Face::Regular, 12.5f, c);
    text::paint(l, ImVec2(r.rect.Min.x + 34, mid - lay.size.y / 2), lay);
    // Accessibility gets the full text, not the elided one.
    a11y::record_item(a11y::Role::Button, text);
    return r;
}

void spinner_row(const ui::Environment& env, std::string_view text, float size) {
    // 6 points between the spinner and its text, keeping the current vertical spacing.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
    components::paint_spinner(12, theme::kSecondaryText, env);
    ImGui::SameLine();
    components::label_str(text, size, theme::Face::Regular, theme::kSecondaryText);
    ImGui::PopStyleVar();
}

// Returns whether Retry was clicked; chosen, searching and query are read and updated in place.
bool model_picker(std::string_view kind, const model::ModelList* list, std::optional<std::string>& chosen,
                  bool& searching, std::string& query, const ui::Environment& env) {
    const std::string name = model::agent_display_name(kind);
    // A null list means the models are still loading, so only the spinner shows and there is no
    // Retry.
    if (list == nullptr) {
        spinner_row(env, "Loading " + name + "'s models…", 11.5f);
        return false;
    }
    bool retry = false;
    // A list with an error still draws the picker below when it is choosable.
    if (list->error) {
        components::label_str(*list->error, 12, theme::Face::Regular, theme::kAccent);
        retry = components::button("Retry loading models", components::ButtonForm::Compact).clicked;
    }
    // A list that is not choosable shows only a note, and Retry when an error came with it.
    if (!list->choosable) {
        components::label(name + " starts with its own default model.", 11.5f, theme::Face::Regular,
                          theme::kSecondaryText);
        return retry;
    }
    // Example: Default sets an empty inner value, a listed model sets its id, and no click leaves
    // the outer one empty.
    std::optional<std::optional<std::string>> choice;  // outer: a choice was made; inner none: the default
    const std::string field_text = model_field_text(*list, chosen);
    const components::Response field = picker_field("session-model", theme::IconKind::Cpu, field_text);
    tooltip(field, "Model: " + field_text);
    if (field.clicked) ImGui::OpenPopup("session-model-menu");
    components::keep_popup_inside("session-model-menu");
    if (components::ListStyle list_style; ImGui::BeginPopup("session-model-menu")) {
        if (menu_entry("Default (agent configuration)")) choice = std::optional<std::string>{};
        // Up to 25 models are listed one by one; with 30 the menu shows only "Search 30 models…".
        const bool listed = list->models.size() <= kMenuModels;
        if (listed)
            for (const auto& option : list->models)
                if (menu_entry(option.label)) choice = std::optional<std::string>{option.id};
        ImGui::Separator();
        if (menu_entry(listed ? std::string("Other model…")
                              : "Search " + std::to_string(list->models.size()) + " models…"))
            searching = true;
        ImGui::EndPopup();
    }
    if (searching) {
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2));
        const ImGuiID query_id = ImGui::GetID("##model-query");
        const bool was_active = ImGui::GetActiveID() == query_id;
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const float width = ImGui::GetContentRegionAvail().x;
        // The field is drawn on channel 1 first so its bottom is known, and the background painted
        // afterwards on channel 0 still lands beneath it.
        ImGui::GetWindowDrawList()->ChannelsSplit(2);
        ImGui::GetWindowDrawList()->ChannelsSetCurrent(1);
        ImGui::SetCursorScreenPos(ImVec2(at.x + 10, at.y + 7));
        const auto field_result =
            components::text_field("model-query", query, "Model name or id", width - 20);
        // 7 points below the field, matching the 7-point inset above it.
        const float bottom = ImGui::GetItemRectMax().y + 7;
        ImGui::GetWindowDrawList()->ChannelsSetCurrent(0);
        paint::draw(ImGui::GetWindowDrawList(),
                    paint::RectShape{ImRect(at, ImVec2(at.x + width, bottom)), 8, theme::kFaintFill, {}});
        ImGui::GetWindowDrawList()->ChannelsMerge();
        ImGui::SetCursorScreenPos(ImVec2(at.x, bottom));
        ImGui::Dummy(ImVec2(width, 0));
        // The Enter that chooses here is taken out of the frame's input, so
        // the form's footer does not also start the session with it.
        const bool enter = field_result.enter ||
                           ((was_active || field_result.response.focused) && take_enter_presses(false) > 0);
        // When the field reports Enter, that press is still in the frame's input, so it is removed
        // here to keep the footer from also starting the session.
        if (field_result.enter) take_enter_presses(false);
        const std::string_view trimmed = pv::trim_white_space(query);
        // Enter takes the trimmed text as the model id even when no listed model has it; a blank
        // query chooses nothing.
        if (enter && !trimmed.empty()) choice = std::optional<std::string>{std::string(trimmed)};
        // Candidates are recomputed from the query on every frame.
        for (std::size_t i : model_candidates(*list, query)) {
            const auto& option = list->models[i];
            if (components::text_button(model_option_text(option), 12, theme::Face::Regular,
                                        theme::white(255))
                    .clicked)
                choice = std::optional<std::string>{option.id};
        }
        if (auto use = use_query_choice(*list, query))
            if (components::text_button("Use “" + *use + "”", 12, theme::Face::Regular, theme::white(255))
                    .clicked)
                choice = std::optional<std::string>{*use};
        ImGui::PopStyleVar();
    }
    // Any choice closes the search and clears the query in the same frame.
    if (choice) {
        chosen = *choice;
        searching = false;
        query.clear();
    }
    // Shows the chosen id itself, not its label.
    components::label(
        chosen ? "Model: " + *chosen : std::string("Default follows the agent's saved configuration."), 11,
        theme::Face::Regular, theme::kSecondaryText);
    return retry;
}

void model_row(ui::ScreenContext& ctx, const std::string& kind) {
    const auto it = ctx.model.new_session.models.find(kind);
    const model::ModelList* list = it == ctx.model.new_session.models.end() ? nullptr : &it->second;
    std::optional<std::string> copy = ctx.inputs.new_session.model;
    const bool retry = model_picker(kind, list, copy, ctx.ui.searching_models, ctx.ui.model_query, ctx.env);
    // Only a change becomes ChooseModel; the input is not edited here, and the search state is
    // reset again in case the change came from the menu.
    if (copy != ctx.inputs.new_session.model) {
        ctx.actions.emplace_back(app::actions::ChooseModel{kind, copy});
        ctx.ui.searching_models = false;
        ctx.ui.model_query.clear();
    }
    // A retry asks for the kind's models again.
    if (retry) ctx.actions.emplace_back(app::actions::RequestModels{kind});
}

namespace {

void agent_chip(ui::ScreenContext& ctx, const std::string& kind, bool selected) {
    const std::string name = model::agent_display_name(kind);
    const text::Layout lay = text::layout_line(name, theme::Face::Semibold, 11.5f, theme::white(255));
    // The selected chip widens by 41 points to fit its name; the others are 30 wide and show only
    // the picture.
    const float width = selected ? lay.size.x + 41 : 30;
    components::Response r = components::allocate(components::make_id("chip-" + kind), ImVec2(width, 28));
    ImDrawList* l = ImGui::GetWindowDrawList();
    const theme::Rgba stroke = selected ? theme::at_alpha(theme::kAccent, 179) : theme::kHairline;
    paint::draw(
        l, paint::RectShape{r.rect, 14, theme::kFaintFill, paint::Stroke{selected ? 1.5f : 1.0f, stroke}});
    const float x = std::round(r.rect.Min.x + (selected ? 9 : 6));
    const float y = std::round(r.rect.Min.y + 5);
    const ImRect pic(ImVec2(x, y), ImVec2(x + 18, y + 18));
    // The agent's picture is used when it is loaded with a texture id; otherwise a terminal icon
    // takes its place.
    if (auto it = ctx.images.harness.find(kind); it != ctx.images.harness.end() && it->second.id != nullptr) {
        l->AddImageRounded(it->second.id, pic.Min, pic.Max, ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE, 4);
    } else {
        paint::Painter painter(l);
        theme::paint_icon(painter, pic, theme::IconKind::Terminal, theme::white(255));
    }
    if (selected) text::paint(l, ImVec2(pic.Max.x + 5, r.rect.GetCenter().y - lay.size.y / 2), lay);
    tooltip(r, name);
    a11y::record_item(a11y::Role::CheckBox, kind, selected);
    if (r.clicked) ctx.actions.emplace_back(app::actions::ChooseKind{kind});
    // Each chip leaves the row open, so the chips and the more button flow on one line.
    ImGui::SameLine(0, 6);
}

}  // namespace

void agent_list(ui::ScreenContext& ctx, const std::optional<std::string>& selected) {
    const auto& installed = ctx.model.new_session.installed;
    // An unset list means the search for agents is still running.
    if (!installed) {
        spinner_row(ctx.env, "Looking for installed agents…", 12);
        return;
    }
    if (installed->empty()) {
        components::label_str("No agents found on this computer yet.", 12, theme::Face::Regular,
                              theme::kSecondaryText);
        // The row stays open so the more button can sit beside the message.
        ImGui::SameLine(0, 6);
    }
    // At most five chips are shown; installed agents past the fifth go to the menu.
    const std::size_t shown = std::min<std::size_t>(installed->size(), 5);
    for (std::size_t i = 0; i < shown; ++i)
        agent_chip(ctx, (*installed)[i], selected && *selected == (*installed)[i]);
    const auto gettable = unlisted_agent_kinds(kGettableKinds, *installed);
    // The more button appears when there are installed agents past the fifth, or when
    // unlisted_agent_kinds returned any kinds.
    if (installed->size() > 5 || !gettable.empty()) {
        components::Response more = components::allocate(components::make_id("more-agents"), ImVec2(30, 28));
        ImDrawList* l = ImGui::GetWindowDrawList();
        paint::draw(l, paint::RectShape{more.rect, 14, theme::kFaintFill, {}});
        const ImVec2 c = more.rect.GetCenter();
        // Three small dots 3.5 points apart mark the button.
        for (float dx : {-3.5f, 0.0f, 3.5f})
            l->AddCircleFilled(ImVec2(c.x + dx, c.y), 0.9f, theme::to_imgui(theme::kSecondaryText));
        tooltip(more, "More agents");
        a11y::record_item(a11y::Role::Button, "More agents");
        if (more.clicked) ImGui::OpenPopup("more-agents-menu");
        components::keep_popup_inside("more-agents-menu");
        if (components::ListStyle list_style; ImGui::BeginPopup("more-agents-menu")) {
            for (std::size_t i = 5; i < installed->size(); ++i)
                if (menu_entry(model::agent_display_name((*installed)[i])))
                    ctx.actions.emplace_back(app::actions::ChooseKind{(*installed)[i]});
            // The separator appears only when both groups are present.
            if (installed->size() > 5 && !gettable.empty()) {
                ImGui::Separator();
                a11y::record_item(a11y::Role::Group, "separator");
            }
            for (std::string_view kind : gettable)
                if (menu_entry("Get " + model::agent_display_name(kind) + "…"))
                    ctx.actions.emplace_back(app::actions::OpenAgentHomePage{std::string(kind)});
            ImGui::EndPopup();
        }
    } else {
        // With no more button, this ends the row the chips left open.
        ImGui::NewLine();
    }
}

void folder_picker(ui::ScreenContext& ctx) {
    auto& form = ctx.inputs.new_session;
    const auto& m = ctx.model.new_session;
    const std::string& home = ctx.env.home;
    const auto folder = effective_folder(form, m, ctx.model.prefs, home);
    // The field shows the same folder a launch would use now, written relative to home.
    const std::string text = folder ? home_relative(*folder, home) : std::string("Choose a folder…");
    const components::Response field = picker_field("session-folder", theme::IconKind::Folder, text);
    tooltip(field, folder ? "Runs in " + text : std::string("Choose a folder"));
    if (field.clicked) ImGui::OpenPopup("session-folder-menu");
    components::keep_popup_inside("session-folder-menu");
    components::ListStyle list_style;
    if (!ImGui::BeginPopup("session-folder-menu")) return;
    // In task mode the menu first offers the document's folder, when there is one, and the default
    // tasks folder.
    if (task_mode(form, m)) {
        if (m.task_app->document)
            if (auto doc = parent_folder(*m.task_app->document))
                if (menu_entry(home_relative(*doc, home) + " (the document's folder)")) form.folder = *doc;
        if (menu_entry("Pyrvane Tasks/" + task_folder_name(m.task_app->name)))
            form.folder = default_task_folder(m, home);
        ImGui::Separator();
    }
    for (const auto& f : m.folders)
        if (menu_entry(home_relative(f, home))) form.folder = f;
    if (!m.folders.empty()) ImGui::Separator();
    // Choosing another folder goes out as an action; the dialog is not run here.
    if (menu_entry("Choose Folder…")) ctx.actions.emplace_back(app::actions::PickFolder{});
    ImGui::EndPopup();
}

}  // namespace sessions
