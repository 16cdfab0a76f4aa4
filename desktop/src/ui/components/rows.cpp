// [SECTION] Recent conversation row
// [SECTION] Via line
// [SECTION] Expandable question

#include "ui/components/rows.h"

#include <algorithm>
#include <string>

#include "ui/a11y/recorder.h"
#include "ui/components/ages.h"
#include "ui/components/buttons.h"
#include "ui/components/popup_place.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/theme/icons.h"

namespace components {

// [SECTION] Recent conversation row
RecentRowResult recent_row(const RecentRowItem& item, double now_ms) {
    RecentRowResult out;
    ImGui::PushID(item.id.data(), item.id.data() + item.id.size());
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    Response r = allocate(make_id("recent-row"), ImVec2(width, 30));
    ImDrawList* l = ImGui::GetWindowDrawList();
    if (r.hovered || r.focused) paint::draw(l, paint::RectShape{r.rect, 8, theme::kFaintFill, {}});
    const float mid = r.rect.GetCenter().y;
    paint::Painter p(l);
    theme::paint_icon(
        p, ImRect(ImVec2(r.rect.Min.x + 14 - 5.5f, mid - 5.5f), ImVec2(r.rect.Min.x + 14 + 5.5f, mid + 5.5f)),
        item.has_task ? theme::IconKind::PlayCircle : theme::IconKind::Bubble, theme::kSecondaryText);
    float age_left = r.rect.Max.x;
    if (const auto age = recent_age(item.updated, now_ms)) {
        const text::Layout lay = text::layout_line(*age, theme::Face::Regular, 11.0f, theme::kSecondaryText);
        age_left = r.rect.Max.x - 6 - lay.size.x;
        text::paint(l, ImVec2(age_left, mid - lay.size.y / 2), lay);
    }
    const float title_width = std::max(age_left - 8 - (r.rect.Min.x + 30), 10.0f);
    const text::Layout title =
        one_row(item.title, theme::Face::Regular, 12.5f, theme::kStrongText, title_width);
    text::paint(l, ImVec2(r.rect.Min.x + 30, mid - title.size.y / 2), title);
    a11y::record_item(a11y::Role::Button, item.title);
    out.open = r.clicked;
    if (r.secondary_clicked) ImGui::OpenPopup("recent-row-menu");
    keep_popup_inside("recent-row-menu");
    if (ListStyle list_style; ImGui::BeginPopup("recent-row-menu")) {
        if (text_button("Delete", 12.5f, theme::Face::Regular, theme::white(255)).clicked) {
            out.remove = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    out.response = r;
    return out;
}

// [SECTION] Via line
std::string via_tooltip(std::string_view source) {
    const std::string s(source);
    return "Your own " + s + " key answered; " + s + " bills you for it.";
}

Response via_line(std::string_view source) {
    Response r = label("via " + std::string(source), 10.5f, theme::Face::Regular, theme::kSecondaryText);
    if (r.hovered) {
        const std::string tip = via_tooltip(source);
        components::tooltip(tip);
    }
    return r;
}

// [SECTION] Expandable question
bool is_long_question(std::string_view t) {
    std::size_t chars = 0, feeds = 0;
    for (std::size_t i = 0; i < t.size();) {
        if (t[i] == '\n') ++feeds;
        text::next_codepoint(t, i);
        ++chars;
    }
    return chars > 180 || feeds >= 3;
}

text::Layout question_layout(std::string_view question, float width, bool expanded) {
    text::Options opt;
    opt.wrap_width = std::max(width, 1.0f);
    if (is_long_question(question) && !expanded) opt.max_rows = 4;
    return text::layout({rich_text_str(question, 12.5f, theme::Face::Regular, theme::white(255))}, opt);
}

ImGuiID expanded_id(std::string_view turn_id) {
    ImGui::PushID("question-expanded");
    const ImGuiID id = ImGui::GetID(turn_id.data(), turn_id.data() + turn_id.size());
    ImGui::PopID();
    return id;
}

bool is_expanded(ImGuiID id) { return ImGui::GetStateStorage()->GetBool(id, false); }

void toggle_expanded(ImGuiID id, bool current) { ImGui::GetStateStorage()->SetBool(id, !current); }

void expandable_text(std::string_view turn_id, std::string_view question) {
    const ImGuiID id = expanded_id(turn_id);
    const bool expanded = is_expanded(id);
    ImGui::PushID(static_cast<int>(id));
    const Response r = text_block(question_layout(question, ImGui::GetContentRegionAvail().x, expanded));
    if (r.hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Right)) ImGui::OpenPopup("question-menu");
    keep_popup_inside("question-menu");
    if (ListStyle list_style; ImGui::BeginPopup("question-menu")) {
        if (text_button("Copy message", 12.5f, theme::Face::Regular, theme::white(255)).clicked) {
            const std::string copy(question);
            ImGui::SetClipboardText(copy.c_str());
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    if (is_long_question(question) &&
        link_button(expanded ? "Show less" : "Show more", 11.0f, theme::Face::Semibold, theme::kSecondaryText)
            .clicked) {
        toggle_expanded(id, expanded);
    }
    ImGui::PopID();
}

}  // namespace components
