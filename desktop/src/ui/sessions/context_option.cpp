/*
 * Draws the context part of the new-session form. For a task app that is not a terminal, it shows
 * a card that turns the session into a task. Below that come the screenshot switch and, by capture
 * state, a spinner, a thumbnail with a note, an error with a retry, or a permission prompt.
 * Changes go out as SetScreenshot, RetakeScreenshot and AllowScreenCapture actions; only the task
 * card also flips form.task directly. The card and thumbnail reserve space with
 * components::allocate and paint onto the window's draw list.
 */
#include <imgui.h>

#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/popup_place.h"
#include "ui/components/switch_row.h"
#include "ui/components/text.h"
#include "ui/images/capture_preview.h"
#include "ui/paint/shapes.h"
#include "ui/sessions/launch_rules.h"
#include "ui/sessions/new_session_form.h"
#include "ui/sessions/pickers.h"
#include "ui/text/layout.h"

namespace sessions {

using model::Capture;

// Trailing separators are stripped first. "/a/b/" gives "b", and "C:\docs\report.txt" gives
// "report.txt". A path with no separator is returned whole, and one made only of separators gives
// "".
std::string document_name(std::string_view path) {
    while (!path.empty() && (path.back() == '/' || path.back() == '\\')) path.remove_suffix(1);
    const auto at = path.find_last_of("/\\");
    return std::string(at == std::string_view::npos ? path : path.substr(at + 1));
}

namespace {

void app_task_card(ui::ScreenContext& ctx) {
    auto& form = ctx.inputs.new_session;
    // Dereferences task_app without a check. screenshot_option calls this only when task_app is
    // set.
    const model::AppContext& app = *ctx.model.new_session.task_app;
    const bool on = form.task;
    const float width = ImGui::GetContentRegionAvail().x;
    const text::Layout title = text::layout_line("Work on " + app.name, theme::Face::Semibold, 12.5f,
                                                 on ? theme::white(255) : theme::kSecondaryText);
    std::string second;
    if (app.document)
        second = document_name(*app.document);
    else if (app.window)
        second = *app.window;
    // The detail line gets the card width minus its fixed insets, never less than 10 points.
    const float text_width = std::max(width - 18 - 15 - 8, 10.0f);
    std::optional<text::Layout> detail;
    if (!second.empty())
        detail = components::one_row(second, theme::Face::Regular, 10.5f, theme::kSecondaryText, text_width);
    // The inner height is at least 15, so the 7-point-radius circle fits when there is no detail
    // line. The added 12 is 6 points above the text and 6 below.
    const float inner = std::max(15.0f, title.size.y + (detail ? detail->size.y : 0));
    components::Response r =
        components::allocate(components::make_id("app-task-card"), ImVec2(width, inner + 12));
    ImDrawList* l = ImGui::GetWindowDrawList();
    paint::draw(
        l, paint::RectShape{r.rect, 10, on ? theme::at_alpha(theme::kAccent, 31) : theme::kFaintFill,
                            paint::Stroke{1, on ? theme::at_alpha(theme::kAccent, 115) : theme::kHairline}});
    float y = r.rect.Min.y + 6;
    text::paint(l, ImVec2(r.rect.Min.x + 9, y), title);
    if (detail) text::paint(l, ImVec2(r.rect.Min.x + 9, y + title.size.y), *detail);
    // The circle's centre is 16.5 points in from the right edge, at the card's vertical middle.
    const ImVec2 c(r.rect.Max.x - 9 - 7.5f, r.rect.GetCenter().y);
    if (on) {
        l->AddCircleFilled(c, 7, theme::to_imgui(theme::kAccent));
        paint::Painter painter(l);
        theme::paint_icon(painter, ImRect(ImVec2(c.x - 4.5f, c.y - 4.5f), ImVec2(c.x + 4.5f, c.y + 4.5f)),
                          theme::IconKind::Check, theme::black(217));
    } else {
        l->AddCircle(c, 7, theme::to_imgui(theme::kSecondaryText), 0, 1);
    }
    if (r.hovered)
        components::tooltip(on ? "The agent gets context about this app and a screenshot. Click for a plain "
                                 "session."
                               : "Click to start this as a task for the app.");
    a11y::record_item(a11y::Role::CheckBox, "Work on " + app.name, on);
    if (r.clicked) {
        // Turning the task on forces the screenshot on. Turning it off restores the preference for
        // new sessions.
        form.task = !on;
        ctx.actions.emplace_back(
            app::actions::SetScreenshot{form.task ? true : ctx.model.prefs.screenshot_new_sessions});
    }
}

void retake_button(ui::ScreenContext& ctx, std::string_view caption) {
    if (components::text_button(caption, 11, theme::Face::Medium, theme::kAccent).clicked)
        ctx.actions.emplace_back(app::actions::RetakeScreenshot{});
}

}  // namespace

// Keeps the aspect ratio at a fixed height: 1920×1080 gives a width of kThumbnailHeight × 1.78. A
// zero or negative side gives a square.
ImVec2 capture_thumbnail_size(int width, int height) {
    if (width <= 0 || height <= 0) return ImVec2(kThumbnailHeight, kThumbnailHeight);
    return ImVec2(kThumbnailHeight * static_cast<float>(width) / static_cast<float>(height),
                  kThumbnailHeight);
}

ImRect capture_thumbnail(const assets::Texture& picture) {
    const components::Response r =
        components::allocate(components::make_id("capture-thumbnail"),
                             capture_thumbnail_size(picture.width, picture.height), false);
    // Rounded by 6 points, the same radius as the outline capture_note draws over it.
    paint::draw(ImGui::GetWindowDrawList(), paint::ImageShape{picture.id, r.rect, {0, 0}, {1, 1}, 6});
    a11y::record_item(a11y::Role::Image, "Screenshot");
    return r.rect;
}

void capture_note(ui::ScreenContext& ctx, const ImRect& thumbnail) {
    paint::draw(ImGui::GetWindowDrawList(),
                paint::RectShape{thumbnail, 6, std::nullopt, {1.0f, theme::kHairline}});
    ImGui::BeginGroup();
    // Tightens the vertical gap between the note and the Retake button to 6 points until the pop
    // below.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 6));
    components::label_str("Saved on this computer and given to the agent with its first message.", 11,
                          theme::Face::Regular, theme::kSecondaryText);
    retake_button(ctx, "Retake");
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void screenshot_option(ui::ScreenContext& ctx) {
    const auto& m = ctx.model.new_session;
    if (m.task_app && !m.task_app->is_terminal) app_task_card(ctx);
    bool on = ctx.inputs.new_session.screenshot;
    // The switch writes only the local copy, and the new value travels in the action.
    if (components::switch_row("Include a screenshot of my screen", on).clicked)
        ctx.actions.emplace_back(app::actions::SetScreenshot{on});
    // Reads the input as it stood before this frame's click, so the capture rows appear or vanish
    // on a later frame.
    if (!ctx.inputs.new_session.screenshot) return;
    switch (m.screenshot.state) {
        // No capture has been asked for, so nothing is drawn.
        case Capture::State::None: break;
        case Capture::State::Capturing: spinner_row(ctx.env, "Taking a screenshot…", 11); break;
        case Capture::State::Ready: {
            // A preview that fails to load shows its error and a Retake button instead of a
            // thumbnail.
            auto preview =
                images::capture_preview(ctx.ui.screenshot_preview, ctx.images.sink, m.screenshot.path);
            if (!preview.ok()) {
                components::label_ref(preview.error().message, 11, theme::Face::Regular,
                                      theme::kSecondaryText);
                retake_button(ctx, "Retake");
                break;
            }
            const ImRect thumb = capture_thumbnail(*preview);
            // Places the note 10 points to the right of the thumbnail.
            ImGui::SameLine(0, 10);
            capture_note(ctx, thumb);
            break;
        }
        case Capture::State::Failed:
            components::label_ref(m.screenshot.message, 11, theme::Face::Regular, theme::kSecondaryText);
            ImGui::SameLine();
            retake_button(ctx, "Try again");
            break;
        case Capture::State::PermissionNeeded:
            components::label_str("To include a screenshot, allow screen capture.", 11, theme::Face::Regular,
                                  theme::kSecondaryText);
            ImGui::SameLine();
            if (components::text_button("Allow…", 11, theme::Face::Medium, theme::kAccent).clicked)
                ctx.actions.emplace_back(app::actions::AllowScreenCapture{});
            break;
    }
}

}  // namespace sessions
