#include "ui/components/text.h"

#include "ui/a11y/recorder.h"

namespace components {

text::Span rich_text(std::string t, float size, theme::Face face, theme::Rgba color) {
    text::Span s;
    s.text = std::move(t);
    s.size = size;
    s.face = face;
    s.color = color;
    return s;
}

text::Span rich_text_ref(const std::string& t, float size, theme::Face face, theme::Rgba color) {
    return rich_text(t, size, face, color);
}

text::Span rich_text_str(std::string_view t, float size, theme::Face face, theme::Rgba color) {
    return rich_text(std::string(t), size, face, color);
}

Response text_block(const text::Layout& lay, std::string_view accessible_label) {
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    const ImRect rect(pos, ImVec2(pos.x + lay.size.x, pos.y + lay.size.y));
    Response r = interact(0, rect, false);
    text::paint(ImGui::GetWindowDrawList(), pos, lay);
    if (lay.truncated && r.hovered) {
        ImGui::BeginTooltip();
        ImGui::PushTextWrapPos(ImGui::GetFontSize() * 30.0f);
        const std::string full = lay.full_text();
        ImGui::TextUnformatted(full.c_str(), full.c_str() + full.size());
        ImGui::PopTextWrapPos();
        ImGui::EndTooltip();
    }
    a11y::record_item(a11y::Role::Label,
                      accessible_label.empty() ? lay.full_text() : std::string(accessible_label));
    return r;
}

Response label(std::string t, float size, theme::Face face, theme::Rgba color) {
    text::Options opt;
    opt.wrap_width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    return text_block(text::layout({rich_text(std::move(t), size, face, color)}, opt));
}

Response label_ref(const std::string& t, float size, theme::Face face, theme::Rgba color) {
    return label(t, size, face, color);
}

Response label_str(std::string_view t, float size, theme::Face face, theme::Rgba color) {
    return label(std::string(t), size, face, color);
}

ImVec2 text_size_regular(std::string_view t) {
    return text::layout_line(t, theme::Face::Regular, 12.0f, theme::white(255)).size;
}

float two_line_height() {
    return theme::font(theme::Face::Semibold, 13.5f).row_height() +
           theme::font(theme::Face::Semibold, 10.5f).row_height();
}

text::Layout one_row(std::string_view t, theme::Face face, float size, theme::Rgba color, float max_width) {
    text::Options opt;
    opt.wrap_width = max_width;
    opt.max_rows = 1;
    opt.break_anywhere = true;
    return text::layout({rich_text_str(t, size, face, color)}, opt);
}

}  // namespace components
