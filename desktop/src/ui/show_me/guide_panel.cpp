/*
 * Draws the "Show me" panel from a guide state held as a JSON value in the model. It shows the
 * question, a privacy note, a line for the phase, optional texts, an optional own-key fallback,
 * the captured screen with the target's box, and three control buttons. Values are looked up by
 * key, and a missing or wrongly typed key simply drops its line. The screen capture becomes a
 * texture only when its version changes, and the made texture is kept in the UI state across
 * frames. Button presses leave as actions carrying a word.
 */
#include "ui/show_me/guide_panel.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <cmath>
#include <string>

#include "model/enums.h"
#include "ui/a11y/recorder.h"
#include "ui/assets/image.h"
#include "ui/assets/texture.h"
#include "ui/cards/own_key_fallback.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/rows.h"
#include "ui/components/text.h"
#include "ui/show_me/target_box.h"
#include "ui/text/layout.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"

namespace ui::show {

namespace {

using pv::json::Value;

constexpr std::string_view kStartHint = "Start from Ask Pyrvane or Point & Ask.";
constexpr std::string_view kPrivacy =
    "Each look sends a full-screen picture to Vesmark. Pyrvane's windows are left out. Pyrvane points; it "
    "never "
    "clicks or types.";
constexpr std::string_view kCapturedHint =
    "Captured screen \u2014 use Look again after moving or changing it.";
// The outline colour of the target's box on the captured picture.
constexpr theme::Rgba kMarker{255, 181, 55, 255};

// Returns a pointer into `state`, valid only while that value lives, or null when the state is not
// an object or the key is missing or not a string.
const std::string* text_of(const Value& state, std::string_view key) {
    const Value* v = state.is_object() ? state.find_last(key) : nullptr;
    return v != nullptr && v->is_string() ? &v->as_string() : nullptr;
}

// False unless the key is present and holds the boolean true.
bool flag_of(const Value& state, std::string_view key) {
    const Value* v = state.is_object() ? state.find_last(key) : nullptr;
    return v != nullptr && v->is_bool() && v->as_bool();
}

// The capture's texture, made again only when the picture changed; none
// when the picture has no side, its pixels fall short, or there is nowhere
// to make textures.
std::optional<assets::Texture> capture_texture(ScreenContext& ctx) {
    const auto& picture = ctx.show_me_picture;
    if (!picture || picture->width == 0 || picture->height == 0) return std::nullopt;
    // Four bytes per pixel: a 100 x 50 picture needs 20000 bytes; a shorter buffer gives no
    // texture, and any extra bytes are not copied.
    const std::size_t bytes = static_cast<std::size_t>(picture->width) * picture->height * 4;
    if (picture->rgba.size() < bytes) return std::nullopt;
    auto& kept = ctx.ui.show_me_capture;
    // The texture is remade when none is kept or the picture's version differs from the kept one;
    // otherwise the kept texture is reused.
    if (!kept || kept->version != picture->version) {
        if (ctx.images.sink == nullptr) return std::nullopt;
        assets::Image image{static_cast<int>(picture->width), static_cast<int>(picture->height),
                            std::vector<std::uint8_t>(picture->rgba.begin(), picture->rgba.begin() + bytes)};
        assets::Texture made = ctx.images.sink->create(kCaptureTexture, image);
        // The texture id is stored as an integer together with the picture's version, which is
        // what the check above compares.
        kept = model::PictureTexture{picture->version, reinterpret_cast<std::uintptr_t>(made.id), made.width,
                                     made.height};
    }
    // An id of 0 means creation gave no texture; because the version was already recorded,
    // creation is not retried until the version changes.
    if (kept->texture == 0) return std::nullopt;
    return assets::Texture{reinterpret_cast<ImTextureID>(kept->texture), kept->width, kept->height};
}

// The picture at the full available width, and the target's box over it.
void captured_picture(ScreenContext& ctx, const Value& state) {
    auto texture = capture_texture(ctx);
    if (!texture) return;
    const CapturedPicture& picture = *ctx.show_me_picture;
    const float width = ImGui::GetContentRegionAvail().x;
    // k maps picture pixels to panel points: a 1920 x 1080 picture at width 384 gives k = 0.2 and
    // a height of 216.
    const float k = width / static_cast<float>(picture.width);
    const float height = width * static_cast<float>(picture.height) / static_cast<float>(picture.width);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImRect rect(at, ImVec2(at.x + width, at.y + height));
    ImGui::Dummy(ImVec2(width, height));
    a11y::record_item(a11y::Role::Image, "Captured screen");
    ImDrawList* list = ImGui::GetWindowDrawList();
    list->AddImage(texture->id, rect.Min, rect.Max);

    auto box = read_target_box(state);
    if (!box) return;
    // The target box is in picture pixels and is scaled by k, so a box at x 960 lands 192 points
    // into the picture.
    const ImRect marked(
        ImVec2(rect.Min.x + box->x * k, rect.Min.y + box->y * k),
        ImVec2(rect.Min.x + (box->x + box->width) * k, rect.Min.y + (box->y + box->height) * k));
    // Clipping to the picture keeps the outline, and the "Step" label drawn just above it, from
    // spilling outside the image.
    list->PushClipRect(rect.Min, rect.Max, true);
    list->AddRect(marked.Min, marked.Max, theme::to_imgui(kMarker), 4, 0, 2.5f);
    const std::string step = "Step " + std::to_string(read_step(state));
    text::Layout label = text::layout_line(step, theme::Face::Semibold, 12, theme::white(255));
    text::paint(list, ImVec2(marked.Min.x, marked.Min.y - label.size.y), label);
    list->PopClipRect();
    if (a11y::Recorder* recorder = a11y::current()) {
        a11y::Node node;
        node.role = a11y::Role::Label;
        node.label = step;
        node.rect = marked;
        recorder->add(std::move(node));
    }
}

}  // namespace

// "showing" without `live`, and any unknown phase, fall through to the last line.
std::string_view phase_text(std::string_view phase, bool live) {
    if (phase == "looking") return "Looking at the screen\u2026";
    if (phase == "asking") return "Finding the control\u2026";
    if (phase == "showing" && live) return "Follow the orange ring on your screen.";
    if (phase == "changed") return "The screen changed \u2014 looking again\u2026";
    if (phase == "notVisible") return "I couldn't locate it in this view.";
    if (phase == "failed") return "Couldn't finish this look.";
    if (phase == "finished") return "The guide is finished.";
    if (phase == "ended") return "The guide has stopped.";
    return "On the captured screen:";
}

// Next is enabled only while showing or not visible, Look again is disabled while looking or
// asking, and Stop is always enabled.
void guide_controls(std::vector<app::Action>& actions, std::string_view phase) {
    struct Button {
        const char* caption;
        const char* word;
        bool enabled;
    };
    const Button buttons[] = {
        {"Next", "next", phase == "showing" || phase == "notVisible"},
        {"Look again", "again", phase != "looking" && phase != "asking"},
        {"Stop", "stop", true},
    };
    bool first = true;
    for (const Button& b : buttons) {
        if (!first) ImGui::SameLine();
        first = false;
        ImGui::BeginDisabled(!b.enabled);
        const bool clicked = components::button(b.caption, components::ButtonForm::Compact).clicked;
        ImGui::EndDisabled();
        // An action is pushed only for an enabled button, carrying its word: "next", "again" or
        // "stop".
        if (clicked && b.enabled) actions.push_back(app::Action::ShowMeButton{b.word});
    }
}

void guide_panel(ScreenContext& ctx) {
    components::Frame frame(components::Margins{16, 16, 8, 12});
    components::ItemSpacing spacing(6);
    ImGui::Dummy(ImVec2(ImGui::GetContentRegionAvail().x, 0));  // the frame spans the panel
    components::label_str("Show me", 15, theme::Face::Semibold, theme::kText);
    // Without a guide, only the start hint follows the title.
    if (!ctx.model.guide) {
        components::label_str(kStartHint, 12.5f, theme::Face::Regular, theme::kSecondaryText);
        return;
    }
    const Value& state = *ctx.model.guide;
    const std::string* question = text_of(state, "question");
    // A missing question is drawn as an empty label, so the lines below keep their positions.
    components::label(question ? *question : std::string(), 13, theme::Face::Medium, theme::kStrongText);
    components::label_str(kPrivacy, 11, theme::Face::Regular, theme::kSecondaryText);

    const std::string* phase_value = text_of(state, "phase");
    // A missing phase counts as "looking", which disables Next and Look again.
    const std::string_view phase = phase_value ? std::string_view(*phase_value) : std::string_view("looking");
    components::label_str(phase_text(phase, flag_of(state, "live")), 12.5f, theme::Face::Semibold,
                          theme::kAccent);
    // Each of these texts that is present is drawn in this order; absent ones leave no gap.
    for (std::string_view key : {"overlayNote", "message", "instruction"}) {
        if (const std::string* text = text_of(state, key))
            components::label_ref(*text, 12.5f, theme::Face::Regular, theme::kText);
    }
    if (const std::string* via = text_of(state, "via")) components::via_line(*via);
    if (const Value* fix = state.is_object() ? state.find_last("fix") : nullptr) {
        // The fallback card appears only when the "fix" value parses as a model::Fix.
        if (auto read = model::from_value<model::Fix>(*fix); read.ok())
            cards::own_key_fallback(ctx.actions, *read, app::Action::RetryShowMeWithVesmarkAi{});
    }
    if (phase == "showing" || phase == "notVisible") {
        // The hint follows whenever the picture has a size, even if no texture could be made for
        // it.
        if (ctx.show_me_picture && ctx.show_me_picture->width > 0 && ctx.show_me_picture->height > 0) {
            captured_picture(ctx, state);
            components::label_str(kCapturedHint, 11, theme::Face::Regular, theme::kSecondaryText);
        }
    }
    // A 2-point gap separates the texts from the buttons.
    ImGui::Dummy(ImVec2(0, 2));
    guide_controls(ctx.actions, phase);
}

}  // namespace ui::show
