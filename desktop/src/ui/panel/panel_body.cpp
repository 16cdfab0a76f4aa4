/*
 * Lays out the panel body for the current view. panel_body fixes the right edge at the given width
 * and removes vertical item spacing, so gaps come only from frame margins. It then shows the
 * engine status line and the app-access banner, picks a screen from m.panel, and adds the
 * dictation offer, a toast and, for an inbox chat, the reply hint with its composer. Most screens
 * are optional callbacks in PanelScreens and are skipped when empty. User actions are pushed onto
 * ctx.actions, not performed, and ask_signature is kept in ctx.ui so that the assistant screen can
 * tell whether the thread changed since the last frame.
 */
#include "ui/panel/panel_body.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cstring>

#include "ui/a11y/recorder.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/scroll_area.h"
#include "ui/components/strong_label.h"
#include "ui/components/text.h"
#include "ui/paint/shapes.h"
#include "ui/theme/color.h"
#include "ui/theme/face.h"
#include "ui/theme/fonts.h"
#include "ui/theme/icons.h"

namespace ui {

using components::Frame;
using components::FrameStyle;
using components::ItemSpacing;
using components::Margins;
using model::View;

namespace {

constexpr std::string_view kPausedText = "App access is paused. Background commands may still run.";
constexpr float kRoutinesMaxHeight = 560;

// Holds the layout's right edge at `width` points from the cursor.
class FixedWidth {
public:
    // Both right edges are narrowed, so wrapping and the available width stop at the fixed edge.
    // The destructor restores them, so the object must end before the window does.
    explicit FixedWidth(float width) : window_(ImGui::GetCurrentWindow()) {
        work_ = window_->WorkRect.Max.x;
        content_ = window_->ContentRegionRect.Max.x;
        const float right = ImGui::GetCursorScreenPos().x + width;
        window_->WorkRect.Max.x = right;
        window_->ContentRegionRect.Max.x = right;
    }
    ~FixedWidth() {
        window_->WorkRect.Max.x = work_;
        window_->ContentRegionRect.Max.x = content_;
    }
    // Copying is deleted so the saved edges are restored exactly once.
    FixedWidth(const FixedWidth&) = delete;
    FixedWidth& operator=(const FixedWidth&) = delete;

private:
    ImGuiWindow* window_;
    float work_ = 0;
    float content_ = 0;
};

// A square cell of `side` points at the cursor, with an icon painted in it.
// The icon sits in the middle of a text row `row` points high.
void icon_cell(theme::IconKind icon, float side, float row, theme::Rgba color) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    // The cell is centred vertically in the row: a 14.5-point row and a 12-point cell put the cell
    // 1.25 points down. A cell taller than the row starts at the row top.
    const float top = at.y + std::max(0.0f, (row - side) / 2);
    ImRect cell(ImVec2(at.x, top), ImVec2(at.x + side, top + side));
    // The reserved item runs from the row top to the cell's bottom, so the centring offset is part
    // of the height the layout advances by.
    ImGui::ItemSize(ImRect(at, ImVec2(at.x + side, std::max(cell.Max.y, at.y + side))));
    ImGui::ItemAdd(cell, 0);
    paint::Painter painter = paint::Painter::current();
    theme::paint_icon(painter, cell, icon, color);
}

void app_access_banner(ScreenContext& ctx) {
    const model::Model& m = ctx.model;
    Frame frame(Margins{16, 16, 10, 0});
    ItemSpacing spacing(8);
    // A message from the model replaces the default paused text.
    components::label_str(m.control_message ? std::string_view(*m.control_message) : kPausedText, 12.0f,
                          theme::Face::Regular, theme::kSecondaryText);
    ImGui::BeginDisabled(m.control_sending);
    // The click is also checked against control_sending, besides the disabled look.
    if (components::button("Continue app access", components::ButtonForm::Compact).clicked &&
        !m.control_sending)
        ctx.actions.push_back(app::Action::TaskControl{"continue", ""});
    ImGui::EndDisabled();
}

void vesmark_view(ScreenContext& ctx, float height_limit, const PanelScreens& screens) {
    {
        Frame header(Margins{16, 16, 14, 10});
        if (screens.form_header) screens.form_header(ctx, "Vesmark");
    }
    // The scroll height comes from vesmark_scroll_height, so the header above keeps its space.
    components::ScrollArea area("vesmark-panel", vesmark_scroll_height(height_limit));
    Frame frame(Margins{16, 16, 0, 16});
    ItemSpacing column(14);
    {
        // The group makes the 40-point mark and the intro header one item; SameLine puts the
        // header to the right of the mark.
        ImGui::BeginGroup();
        ItemSpacing row(12);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImRect mark(at, ImVec2(at.x + 40, at.y + 40));
        ImGui::ItemSize(mark);
        ImGui::ItemAdd(mark, 0);
        // The 40 by 40 space is reserved even without a loaded texture, so the layout does not
        // shift when the image arrives.
        if (ctx.images.mark.id != nullptr) {
            paint::ImageShape image;
            image.texture = ctx.images.mark.id;
            image.rect = mark;
            image.corner = 10;
            paint::Painter::current().add(image);
        }
        a11y::record_item(a11y::Role::Image, "Vesmark");
        if (screens.vesmark_intro_header) {
            ImGui::SameLine();
            ImGui::BeginGroup();
            screens.vesmark_intro_header(ctx);
            ImGui::EndGroup();
        }
        ImGui::EndGroup();
    }
    if (screens.account_card) screens.account_card(ctx, true);
    if (screens.vesmark_desktop_card) screens.vesmark_desktop_card(ctx, true);
}

void inbox_screen(ScreenContext& ctx, float height_limit, const PanelScreens& screens) {
    const model::Model& m = ctx.model;
    // A launch preview takes precedence over a chat, and a chat over the agent feed.
    if (m.launch_preview) {
        if (screens.launch_preview) screens.launch_preview(ctx);
    } else if (const model::Agent* agent = chat_agent(m)) {
        if (screens.chat) screens.chat(ctx, *agent, height_limit);
    } else if (screens.agent_feed) {
        screens.agent_feed(ctx, height_limit);
    }
}

bool shows_inbox(const std::optional<View>& panel) {
    // No panel at all counts as the inbox.
    return !panel || *panel == View::Inbox || *panel == View::Agents;
}

// 64-bit FNV-1a.
struct Fnv {
    std::uint64_t h = 0xcbf29ce484222325ULL;
    void add(const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) {
            h ^= p[i];
            h *= 0x100000001b3ULL;
        }
    }
};

}  // namespace

// Example: a limit of 500 gives 440, while a limit of 220 gives the floor of 200.
float vesmark_scroll_height(float height_limit) { return std::max(height_limit - 60.0f, 200.0f); }

const model::Agent* chat_agent(const model::Model& model) {
    if (!model.chat) return nullptr;
    // Null when there is no open chat, otherwise whatever agent_by_id finds for the chat's agent
    // id.
    return model::agent_by_id(model.agents, model.chat->agent_id);
}

std::optional<model::AskSignature> ask_signature(const model::AssistantModel& assistant) {
    if (assistant.turns.empty()) return std::nullopt;
    const model::AssistantTurn& last = assistant.turns.back();
    // The hash covers the last answer's text, a byte for whether a watched item exists, and its
    // message count. A growing answer or a new watched message therefore changes the signature
    // even when the last turn id stays the same.
    Fnv fnv;
    fnv.add(last.answer.data(), last.answer.size());
    // The presence byte keeps "nothing watched" apart from "watched with no messages", which would
    // otherwise hash alike.
    const unsigned char watched = assistant.watched ? 1 : 0;
    fnv.add(&watched, 1);
    if (assistant.watched) {
        const std::uint64_t count = assistant.watched->messages.size();
        // The count is hashed as its 8 raw bytes in host order.
        fnv.add(&count, sizeof count);
    }
    return model::AskSignature{last.id, fnv.h};
}

std::optional<std::string> reply_note(const model::Agent& agent) {
    // No note for an agent that accepts replies. Otherwise the note names the host's app when
    // known, and a generic terminal otherwise.
    if (agent.can_reply) return std::nullopt;
    return "Your reply is copied, and Pyrvane opens " +
           (agent.host ? agent.host->app : std::string("its terminal"));
}

void assistant_view(ScreenContext& ctx, float height_limit, const PanelScreens& screens) {
    const model::AssistantModel& assistant = ctx.model.assistant;
    if (auto signature = ask_signature(assistant)) {
        AskThreadArgs args;
        args.height_limit = height_limit;
        // Changed on the first signature after none, or when it differs from last frame's. The new
        // one is stored below for the next frame's comparison.
        args.changed = !ctx.ui.ask_signature || *ctx.ui.ask_signature != *signature;
        args.signature = *signature;
        // Scans from the newest turn, so task_turn is the id of the latest turn that has a task.
        for (auto turn = assistant.turns.rbegin(); turn != assistant.turns.rend(); ++turn) {
            if (turn->task) {
                args.task_turn = turn->id;
                break;
            }
        }
        ctx.ui.ask_signature = *signature;
        Frame frame(Margins{16, 16, 14, 6});
        if (screens.ask_thread) screens.ask_thread(ctx, args);
    } else {
        // Clearing it makes the next thread that appears count as changed.
        ctx.ui.ask_signature.reset();
        Frame frame(Margins{16, 16, 16, 8});
        if (screens.ask_empty_state) screens.ask_empty_state(ctx);
    }
    Frame input(Margins{12, 12, 4, 12});
    if (screens.ask_input_box) screens.ask_input_box(ctx);
}

namespace inbox {

void engine_status_line(ScreenContext& ctx) {
    using State = model::EngineHealth::State;
    const model::EngineHealth& engine = ctx.model.engine;
    theme::IconKind icon = theme::IconKind::Warning;
    theme::Rgba color = theme::kAccent;
    std::string_view text;
    switch (engine.state) {
        // A ready engine returns before any frame is opened, so the line takes no space.
        case State::Ready: return;
        case State::Starting:
            icon = theme::IconKind::Hourglass;
            color = theme::kSecondaryText;
            text = "Starting…";
            break;
        case State::Restarting: text = "Pyrvane's engine stopped. Restarting…"; break;
        // A failed engine shows its message. An empty message leaves only the warning icon.
        case State::Failed: text = engine.message; break;
    }
    Frame frame(Margins{16, 16, 12, 0});
    ImGui::BeginGroup();
    // The 12-point icon is centred in one row of the 11.5-point medium face, the same row the
    // label uses.
    icon_cell(icon, 12, theme::font(theme::Face::Medium, 11.5f).row_height(), color);
    if (!text.empty()) {
        ImGui::SameLine();
        components::label_str(text, 11.5f, theme::Face::Medium, color);
    }
    ImGui::EndGroup();
}

}  // namespace inbox

namespace chat {

void reply_copied_hint(ScreenContext& ctx, const model::Agent& agent, const PanelScreens& screens) {
    Frame frame(Margins{12, 12, 4, 12});
    ItemSpacing column(6);
    if (auto note = reply_note(agent))
        components::label(*note, 11.0f, theme::Face::Regular, theme::kSecondaryText);
    FrameStyle box;
    box.margins = Margins{11, 11, 8, 8};
    box.fill = theme::white(18);
    // The composer's outline turns to the error colour at half alpha while dictating.
    box.stroke = ctx.model.dictating ? theme::at_alpha(theme::kError, 128) : theme::white(36);
    box.corner = 12;
    Frame composer(box);
    ImGui::BeginGroup();
    if (screens.dictation_composer) screens.dictation_composer(ctx, agent);
    ImGui::EndGroup();
}

}  // namespace chat

void panel_body(ScreenContext& ctx, float width, float height_limit, const PanelScreens& screens) {
    const model::Model& m = ctx.model;
    // The fixed edge lasts to the end of the function, so it is restored only after the group ends
    // and the style var is popped.
    FixedWidth fixed(width);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ImGui::BeginGroup();

    inbox::engine_status_line(ctx);
    if (m.control_held) app_access_banner(ctx);

    const std::optional<View>& panel = m.panel;
    if (shows_inbox(panel)) {
        inbox_screen(ctx, height_limit, screens);
    } else {
        // panel holds a value here, since an empty one is taken by the inbox branch.
        switch (*panel) {
            case View::NewSession:
                if (screens.new_session_form) screens.new_session_form(ctx, height_limit);
                break;
            case View::Vesmark: vesmark_view(ctx, height_limit, screens); break;
            case View::Assistant: assistant_view(ctx, height_limit, screens); break;
            case View::Routines:
                if (screens.routines) {
                    components::ScrollArea area("routines", kRoutinesMaxHeight);
                    screens.routines(ctx);
                }
                break;
            case View::ShowMe:
                if (screens.show_me_guide) screens.show_me_guide(ctx);
                break;
            // These views were already drawn by the inbox branch above.
            case View::Inbox:
            case View::Agents: break;
        }
    }

    // An offer marked point_ask is not shown in the panel body.
    if (m.dictation_offer && !m.dictation_offer->point_ask) {
        Frame frame(Margins{12, 12, 0, 6});
        if (screens.dictation_offer) screens.dictation_offer(ctx);
    }
    if (m.toast) {
        Frame outer(Margins{12, 12, 0, 6});
        FrameStyle box;
        box.margins = Margins{12, 12, 8, 8};
        box.fill = theme::white(18);
        box.corner = 10;
        Frame inner(box);
        components::strong_label(m.toast->text);
    }
    // Same condition under which inbox_screen shows a chat, so the hint and composer appear only
    // below a visible chat.
    if (shows_inbox(panel) && !m.launch_preview) {
        if (const model::Agent* agent = chat_agent(m)) chat::reply_copied_hint(ctx, *agent, screens);
    }

    ImGui::EndGroup();
    ImGui::PopStyleVar();
}

}  // namespace ui
