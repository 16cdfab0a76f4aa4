// [SECTION] Pure rules: preview, Escape, the row's left part, the field
// [SECTION] Header, preview, context lines
// [SECTION] Conversation, question field, action row
// [SECTION] The card
#include "ui/point_ask/card.h"

#include <algorithm>
#include <cmath>
#include <functional>

#include "model/agents/kinds.h"
#include "ui/a11y/recorder.h"
#include "ui/chat/composer.h"
#include "ui/components/buttons.h"
#include "ui/components/field_sync.h"
#include "ui/components/frame.h"
#include "ui/components/glass.h"
#include "ui/components/keyboard_focus.h"
#include "ui/components/popup_place.h"
#include "ui/components/response.h"
#include "ui/components/scroll_area.h"
#include "ui/components/spinner.h"
#include "ui/components/text.h"
#include "ui/dictation/dictation_offer.h"
#include "ui/images/capture_preview.h"
#include "ui/input/frame_input.h"
#include "ui/paint/shapes.h"
#include "ui/panel/screen_context.h"
#include "ui/point_ask/answer_view.h"
#include "ui/sessions/model_search.h"
#include "ui/text/layout.h"
#include "ui/theme/icons.h"

namespace ui::point_ask {

namespace {

// Inset on all four sides of the card; items get kCardWidth minus twice this.
constexpr float kMargin = 16;
constexpr float kSpacing = 12;
constexpr theme::Rgba kGrey = theme::white(140);
constexpr theme::Rgba kRed = theme::kError;

// Linear scan; returns the first agent with this id, or null. The pointer is into model.agents and
// lasts only as long as that list.
const model::Agent* agent_by_id(const model::Model& model, const std::string& id) {
    for (const model::Agent& a : model.agents)
        if (a.id == id) return &a;
    return nullptr;
}

bool signed_in(const model::Model& model) { return model.account.signed_in.has_value(); }

// Does nothing when no accessibility recorder is active; otherwise adds a label node with the
// given on-screen rect.
void record_label(std::string_view label, const ImRect& rect) {
    a11y::Recorder* recorder = a11y::current();
    if (recorder == nullptr) return;
    a11y::Node node;
    node.role = a11y::Role::Label;
    node.label = std::string(label);
    node.rect = rect;
    recorder->add(std::move(node));
}

// A 64-bit hash that mixes each byte by xor and then multiplication. It only has to notice the
// last answer changing between frames.
std::uint64_t text_hash(std::string_view text) {
    std::uint64_t h = 1469598103934665603ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    return h;
}

}  // namespace

// [SECTION] Pure rules

std::optional<std::string> preview_message(const model::PointAskModel& p,
                                           const std::optional<std::string>& open_failure) {
    // Order of precedence: the model's problem, then a preview that could not be opened, then
    // missing permission, then a failed capture's message. None while capturing or when the
    // picture is ready.
    if (p.problem) return p.problem;
    if (open_failure) return open_failure;
    if (p.screenshot.state == model::Capture::State::PermissionNeeded) return std::string(kPermissionNeeded);
    if (p.screenshot.state == model::Capture::State::Failed) return p.screenshot.message;
    return std::nullopt;
}

// The smaller of the two scales, so the picture fits both the height limit and the width. An
// 800x400 shot in 348 points gives 348x174 with no turns (190/400 = 0.475 vs 348/800 = 0.435).
// With turns it gives 220x110 (110/400 = 0.275). Small pictures are scaled up too.
float preview_scale(float picture_width, float picture_height, float width, bool has_turns) {
    const float limit = has_turns ? 110.0f : 190.0f;
    const float by_height = limit / picture_height;
    const float by_width = width / picture_width;
    if (std::isnan(by_height)) return by_width;
    return std::min(by_height, by_width);
}

// While a dictation offer belongs to Point & Ask, Escape declines the offer instead of closing the
// card.
app::Action escape_action(const model::Model& model) {
    if (model.dictation_offer && model.dictation_offer->point_ask)
        return app::Action::AnswerDictationOffer{false};
    return app::Action::ResetPointAsk{};
}

// The agents in model order that can take a reply; the menu and the chevron's presence depend on
// this list.
std::vector<const model::Agent*> recipient_candidates(const model::Model& model) {
    std::vector<const model::Agent*> out;
    for (const model::Agent& a : model.agents)
        if (a.can_reply) out.push_back(&a);
    return out;
}

// SendChip whenever the chosen agent still exists, whether or not it can reply. ChooseAnother when
// it has gone but another can take it. NoAgent otherwise, including when none was ever chosen.
RowLeft row_left(const model::Model& model) {
    const auto& recipient = model.point_ask.recipient;
    if (recipient && agent_by_id(model, *recipient)) return RowLeft::SendChip;
    if (recipient && !recipient_candidates(model).empty()) return RowLeft::ChooseAnother;
    return RowLeft::NoAgent;
}

// True in exactly the cases where row_left answers ChooseAnother.
bool recipient_gone_notice(const model::Model& model) {
    const auto& recipient = model.point_ask.recipient;
    return recipient && !agent_by_id(model, *recipient) && !recipient_candidates(model).empty();
}

// The text's height, held between one row and five rows and never under 22. With 16-point rows:
// text 100 gives 80, and text 10 gives 22.
float field_height(float row_height, float text_height) {
    return std::max(std::min(std::max(row_height, text_height), 5 * row_height), 22.0f);
}

// Never while the shot is still being captured or the question is being sent. Signed in, Enter
// asks unless an answer is already coming. Signed out, it asks when no agent is chosen or the
// chosen one still exists.
bool enter_asks(const model::Model& model) {
    const model::PointAskModel& p = model.point_ask;
    if (p.screenshot.state == model::Capture::State::Capturing || p.sending) return false;
    if (signed_in(model)) return !p.asking;
    return !p.recipient || agent_by_id(model, *p.recipient) != nullptr;
}

namespace {

// [SECTION] Header, preview, context lines

// A square button with an icon, its hover ring and tooltip.
bool icon_square(std::string_view id, theme::IconKind icon, float side, float icon_side, theme::Rgba colour,
                 std::uint8_t ring_corner, std::string_view tooltip, bool circle_under = false) {
    // Reserves a side-by-side square at the cursor. It paints the optional disc, then the centred
    // icon, and adds the accent ring and tooltip on hover. It returns whether the square was
    // clicked this frame.
    components::Response r = components::allocate(components::make_id(id), ImVec2(side, side));
    paint::Painter painter = paint::Painter::current();
    if (circle_under) {
        paint::CircleShape c;
        c.center = r.rect.GetCenter();
        c.radius = side / 2;
        c.fill = theme::white(18);
        painter.add(c);
    }
    const ImVec2 mid = r.rect.GetCenter();
    theme::paint_icon(painter,
                      ImRect(ImVec2(mid.x - icon_side / 2, mid.y - icon_side / 2),
                             ImVec2(mid.x + icon_side / 2, mid.y + icon_side / 2)),
                      icon, colour);
    if (r.hovered) {
        paint::RectShape ring;
        ring.rect = r.rect;
        ring.corner = ring_corner;
        ring.stroke = {1.0f, theme::kAccent};
        painter.add(ring);
        components::tooltip(tooltip);
    }
    a11y::record_item(a11y::Role::Button, tooltip);
    return r.clicked;
}

// A 22-point title row. The close button sits flush right and the red listening mark is laid out
// leftwards from it: 8 points of gap and the word, then 8 more and the 11-point waveform.
void header(CardData& d) {
    const model::PointAskModel& p = d.model.point_ask;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    paint::Painter painter = paint::Painter::current();
    theme::paint_icon(painter, ImRect(ImVec2(top.x, top.y + 4.5f), ImVec2(top.x + 13, top.y + 17.5f)),
                      theme::IconKind::PointAsk, theme::kAccent);
    text::Layout title = text::layout_line("Point & Ask", theme::Face::Semibold, 13, theme::white(255));
    text::paint(painter.draw_list(), ImVec2(top.x + 21, top.y + (22 - title.size.y) / 2), title);

    float right = top.x + width - 22;
    ImGui::SetCursorScreenPos(ImVec2(right, top.y));
    if (icon_square("point-close", theme::IconKind::Close, 22, 10, kGrey, 11, "Close (Esc)", true))
        d.actions.push_back(app::Action::ResetPointAsk{});
    if (p.listening) {
        text::Layout listening = text::layout_line("Listening", theme::Face::Medium, 11, kRed);
        right -= 8 + listening.size.x;
        text::paint(painter.draw_list(), ImVec2(right, top.y + (22 - listening.size.y) / 2), listening);
        right -= 8 + 11;
        theme::paint_icon(painter, ImRect(ImVec2(right, top.y + 5.5f), ImVec2(right + 11, top.y + 16.5f)),
                          theme::IconKind::Waveform, kRed);
        record_label("Listening", ImRect(ImVec2(right, top.y), ImVec2(right + 30, top.y + 22)));
    }
    // Everything in the row was placed absolutely, so one Dummy from the row's start reserves its
    // full width and height.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, 22));
}

// Pinned 6 points inside the preview's top-right corner. Its width is the caption plus the
// 10.5-point icon, a 5-point gap and 16 points of padding.
void reselect_chip(CardData& d, const ImRect& preview) {
    text::Layout caption = text::layout_line("Reselect", theme::Face::Semibold, 10.5f, theme::white(255));
    const ImVec2 size(caption.size.x + 10.5f + 5 + 16, caption.size.y + 8);
    const ImRect rect(ImVec2(preview.Max.x - 6 - size.x, preview.Min.y + 6),
                      ImVec2(preview.Max.x - 6, preview.Min.y + 6 + size.y));
    components::Response r =
        components::chip_button(rect, "point-reselect", "Reselect", 10.5f, theme::IconKind::Reselect, false,
                                theme::white(255), theme::black(179), theme::white(36));
    if (r.hovered) components::tooltip("Select a different area");
    if (r.clicked) d.actions.push_back(app::Action::ReselectArea{});
}

void preview(CardData& d) {
    const model::PointAskModel& p = d.model.point_ask;
    const float width = ImGui::GetContentRegionAvail().x;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImDrawList* list = ImGui::GetWindowDrawList();
    // Content goes to channel 1 first. The background is added to channel 0 once the preview's
    // height is known, and merging puts it underneath.
    ImDrawListSplitter layers;  // the background goes under what is laid out first
    layers.Split(list, 2);
    layers.SetCurrentChannel(list, 1);

    std::optional<assets::Texture> texture;
    std::optional<std::string> open_failure;
    // The shot is loaded only when ready with a path. Only the known open-failure text becomes a
    // message; any other error leaves both texture and message empty.
    if (p.screenshot.state == model::Capture::State::Ready && !p.screenshot.path.empty()) {
        auto got = images::capture_preview(d.memory.preview, d.textures, p.screenshot.path);
        if (got.ok()) {
            texture = *got;
        } else if (got.error().message == images::kPreviewFailedText) {
            open_failure = std::string(kPreviewOpenFailed);
        }
    }
    const std::optional<std::string> message = preview_message(p, open_failure);
    // Three outcomes: the picture, the message box, or the capturing placeholder, which also shows
    // when there is nothing to display yet.
    if (texture && texture->width > 0 && texture->height > 0) {
        const float s = preview_scale(static_cast<float>(texture->width), static_cast<float>(texture->height),
                                      width, !p.turns.empty());
        const ImVec2 size(texture->width * s, texture->height * s);
        const ImVec2 at(top.x + (width - size.x) / 2, top.y);
        paint::ImageShape image;
        image.texture = texture->id;
        image.rect = ImRect(at, ImVec2(at.x + size.x, at.y + size.y));
        image.corner = 10;
        paint::Painter::current().add(image);
        ImGui::Dummy(ImVec2(width, size.y));
        a11y::record_item(a11y::Role::Image, "Screenshot");
    } else if (message) {
        text::Layout reselect =
            text::layout_line("Reselect", theme::Face::Semibold, 10.5f, theme::white(255));
        // Leaves room for the frame's 12-point margins on both sides and for the Reselect chip
        // plus 6, at least 1.
        const float wrap = std::max(width - 24 - (reselect.size.x + 10.5f + 5 + 16) - 6, 1.0f);
        components::Frame frame(components::Margins{12, 12, 12, 12});
        text::Options o;
        o.wrap_width = wrap;
        text::Layout text = text::layout({text::Span{*message, theme::Face::Regular, 11.5f, kGrey}}, o);
        components::text_block(text, *message);
        ImGui::SameLine();
        // Pads the row out to the full width so the message box spans the card.
        ImGui::Dummy(ImVec2(std::max(width - 24 - text.size.x - 1, 0.0f), 1));
    } else {
        const ImVec2 box(width, 80);
        text::Layout capturing = text::layout_line("Capturing\u2026", theme::Face::Regular, 11.5f, kGrey);
        const ImVec2 block(capturing.size.x + 18, std::max(capturing.size.y, 12.0f));
        const ImVec2 at(top.x + (box.x - block.x) / 2, top.y + (box.y - block.y) / 2);
        ImGui::SetCursorScreenPos(ImVec2(at.x, at.y + (block.y - 12) / 2));
        // A copy of the environment with reduce_motion set draws this spinner, leaving the card's
        // own environment unchanged.
        Environment still = d.env;
        still.reduce_motion = true;
        components::paint_spinner(12, kGrey, still);
        text::paint(list, ImVec2(at.x + 18, at.y + (block.y - capturing.size.y) / 2), capturing);
        ImGui::SetCursorScreenPos(top);
        ImGui::Dummy(box);
        a11y::record_item(a11y::Role::Label, "Capturing\u2026");
    }
    // Spans the card's width down to the bottom of whatever the branch laid out last.
    const ImRect rect(top, ImVec2(top.x + width, ImGui::GetItemRectMax().y));
    // The chip is placed absolutely over the preview; the cursor is put back so the layout
    // continues below the preview.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    reselect_chip(d, rect);
    ImGui::SetCursorScreenPos(after);
    layers.SetCurrentChannel(list, 0);
    paint::Painter painter = paint::Painter::current();
    paint::RectShape back;
    back.rect = rect;
    back.corner = 10;
    back.fill = theme::black(89);
    painter.add(back);
    // The border is painted after the merge, so it lies over the picture's edges rather than under
    // them.
    layers.Merge(list);
    paint::RectShape border;
    border.rect = rect;
    border.corner = 10;
    border.stroke = {1.0f, theme::white(36)};
    painter.add(border);
    // With a picture shown, preview_message's text is not drawn. A problem would be lost, so it is
    // printed under the picture instead.
    if (texture && p.problem) components::label_str(*p.problem, 11.5f, theme::Face::Regular, kRed);
}

// The 11-point icon is centred on the first row's height and the text starts 17 points in, wrapped
// to at most `rows` rows. The cursor then moves 3 points below the text, and the empty Dummy
// commits that position.
void context_line(theme::IconKind icon, const std::string& text, int rows, float width) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    paint::Painter painter = paint::Painter::current();
    text::Options o;
    o.wrap_width = std::max(width - 17, 1.0f);
    o.max_rows = rows;
    text::Layout layout = text::layout({text::Span{text, theme::Face::Regular, 11, kGrey}}, o);
    const float row = layout.rows.empty() ? 11 : layout.rows.front().height;
    theme::paint_icon(painter,
                      ImRect(ImVec2(at.x, at.y + (row - 11) / 2), ImVec2(at.x + 11, at.y + (row + 11) / 2)),
                      icon, kGrey);
    ImGui::SetCursorScreenPos(ImVec2(at.x + 17, at.y));
    components::text_block(layout, text);
    ImGui::SetCursorScreenPos(ImVec2(at.x, ImGui::GetItemRectMax().y + 3));
    ImGui::Dummy(ImVec2(0, 0));
}

void context_lines(const model::PointAskModel& p) {
    if (!p.context) return;
    const model::AppContext& c = *p.context;
    const bool selected = c.selected_text && !c.selected_text->empty();
    // Returns before opening a group when none of the three lines would show, so no empty item
    // takes up spacing.
    if (c.name.empty() && !c.url && !selected) return;
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::BeginGroup();
    if (!c.name.empty())
        context_line(theme::IconKind::Window, c.window ? c.name + " \u00b7 " + *c.window : c.name, 1, width);
    if (c.url) {
        auto measure = [](std::string_view t) {
            return text::layout_line(t, theme::Face::Regular, 11, kGrey).size.x;
        };
        // Elided in the middle to fit one line beside the icon, measured in the same face and size
        // it is drawn in.
        context_line(theme::IconKind::Link, sessions::elide_middle(*c.url, width - 17, measure), 1, width);
    }
    if (selected) context_line(theme::IconKind::TextCursor, "\u201c" + *c.selected_text + "\u201d", 2, width);
    ImGui::EndGroup();
}

// [SECTION] Conversation, question field, action row

void conversation(CardData& d) {
    // Calls back(), so this may run only with at least one turn, as the card checks. The count
    // paired with the last answer's hash changes when a turn is added or the last answer grows.
    const auto& turns = d.model.point_ask.turns;
    const std::pair<std::size_t, std::uint64_t> now{turns.size(), text_hash(turns.back().answer)};
    const bool changed = d.memory.conversation_seen != now;
    d.memory.conversation_seen = now;
    components::Frame frame(components::FrameStyle{{}, theme::white(18), std::nullopt, 12});
    {
        components::ScrollArea scroll("point-conversation", 320);
        {
            components::Frame inner(components::Margins{12, 12, 12, 12});
            for (std::size_t i = 0; i < turns.size(); ++i) {
                ImGui::PushID(("point-turn" + std::to_string(i)).c_str());
                components::label_ref(turns[i].question, 12.5f, theme::Face::Medium, theme::white(255));
                answer_view(turns[i], d.actions, i, d.env);
                ImGui::PopID();
                // The 12-point gap goes only between turns, not after the last.
                if (i + 1 < turns.size()) ImGui::Dummy(ImVec2(0, 12));
            }
        }
        // A changed conversation shows its end; scrolling up stays until then.
        if (changed) ImGui::SetScrollHereY(1.0f);
    }
}

void question_field(CardData& d) {
    const model::Model& m = d.model;
    const model::PointAskModel& p = m.point_ask;
    // Listening wins over everything else. Otherwise the first question gets the longer prompt and
    // later ones the follow-up hint.
    const char* hint = p.listening       ? "Listening\u2026 say what you want"
                       : p.turns.empty() ? "Ask about this, or tell an agent what to do"
                                         : "Ask a follow-up";
    ImGuiID input_id = ImGui::GetID("##point-input");
    // The active id is still last frame's, read before the field is drawn, so the accent border
    // and Enter follow the field that already held the keyboard.
    const bool focused = ImGui::GetActiveID() == input_id;
    components::Frame frame(
        components::FrameStyle{{11, 6, 7, 7},
                               theme::black(77),
                               focused ? theme::at_alpha(theme::kAccent, 128) : theme::white(36),
                               11});
    // Show me takes the question as typed so far.
    if (m.prefs.show_me) {
        if (components::show_me_button("Show me on screen").clicked)
            d.actions.push_back(app::Action::StartShowMe{d.inputs.point_ask});
    }
    const float avail = ImGui::GetContentRegionAvail().x;
    // Leaves 28 points for the 6-point gap and the 22-point mic button on the same line.
    const float text_width = std::max(avail - 28, 1.0f);
    const float row = text::layout_line("A", theme::Face::Regular, 13, kGrey).size.y;
    text::Options o;
    o.wrap_width = text_width;
    // An empty field is measured by its hint, so it is as tall as the hint drawn in it.
    const std::string& shown = d.inputs.point_ask.empty() ? std::string(hint) : d.inputs.point_ask;
    const float text_height = text::layout({text::Span{shown, theme::Face::Regular, 13, kGrey}}, o).size.y;
    const float box = field_height(row, text_height);

    // The keyboard goes to the field when asked, never while a button holds
    // the press (the request is made again once the button lets go).
    const ImGuiID field_id = ImGui::GetID("##point-input");
    const components::KeepPress press(field_id);
    // Focus is given once per change of compose_focus. If a press elsewhere blocks it, focus_seen
    // stays stale and the request is tried again on a later frame.
    if (d.memory.focus_seen != m.compose_focus && !press.held_elsewhere()) {
        components::focus_field(field_id);
        d.memory.focus_seen = m.compose_focus;
    }
    // Enter without a modifier asks; it never reaches the text (Shift+Enter
    // is a line break).
    std::string& text = d.inputs.point_ask;
    // Enter is taken before the field sees the key, and only from a field that already had the
    // keyboard.
    if (focused && chat::take_plain_enter() && enter_asks(m)) d.actions.push_back(app::Action::AskPointAsk{});
    // The field edits the string's own storage. The extra reserve leaves room for a typed
    // character, and CallbackResize lets the callback grow the string further.
    text.reserve(text.size() + 1);
    // Transparent and unpadded, so the surrounding frame draws the box and sets the margins.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(0, 0));
    // The field follows a text the App changed while it has the keyboard
    // (the question cleared once asked).
    components::FieldSync sync(field_id, text);
    components::SyncedText data{&text, &sync};
    ImGui::InputTextMultiline("##point-input", text.data(), text.capacity() + 1, ImVec2(text_width, box),
                              ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_CallbackCharFilter |
                                  ImGuiInputTextFlags_CallbackAlways | ImGuiInputTextFlags_NoHorizontalScroll,
                              components::synced_text_callback, &data);
    // When the press hands the keyboard back, forgetting the seen request makes the check above
    // give focus again.
    if (press.give_back()) d.memory.focus_seen.reset();
    sync.done(text);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    // The field has no hint of its own, so when empty the hint is painted at its top-left corner.
    if (d.inputs.point_ask.empty()) {
        text::Layout h = text::layout_line(hint, theme::Face::Regular, 13, kGrey);
        text::paint(ImGui::GetWindowDrawList(), ImGui::GetItemRectMin(), h);
    }
    a11y::record_item(a11y::Role::TextInput, hint);
    ImGui::SameLine(0, 6);
    // The same Dictate action both starts and stops listening; only the icon, colour and tooltip
    // change with the state.
    if (icon_square("point-mic", p.listening ? theme::IconKind::MicFill : theme::IconKind::Mic, 22, 12,
                    p.listening ? kRed : kGrey, 5, p.listening ? "Stop listening" : "Speak"))
        d.actions.push_back(app::Action::Dictate{{dictation::DictationTarget::Kind::PointAsk, {}}});
}

// Draws only while the popup is open. Each entry is "@handle · " followed by the agent's project,
// or its kind's display name when it has none.
void recipient_menu(CardData& d) {
    if (!ImGui::BeginPopup("point-recipients")) return;
    for (const model::Agent* a : recipient_candidates(d.model)) {
        const std::string where = a->project ? *a->project : model::agent_display_name(a->kind);
        const std::string label = "@" + a->handle + " \u00b7 " + where;
        if (ImGui::Selectable(label.c_str())) d.actions.push_back(app::Action::ChoosePointAskAgent{a->id});
        a11y::record_item(a11y::Role::MenuItem, label);
    }
    ImGui::EndPopup();
}

// The button sits flush right, centred in a row at least 26 high. Its caption asks the user to
// sign in, shows that an answer is coming, or just says Ask. The return hint adds 16 points when
// signed in and idle.
void action_row(CardData& d) {
    const model::Model& m = d.model;
    const model::PointAskModel& p = m.point_ask;
    const bool in = signed_in(m);
    const std::string caption = !in ? "Sign in to Ask" : p.asking ? "Asking\u2026" : "Ask";
    const ImVec2 pad = in ? ImVec2(14, 6) : ImVec2(12, 5);
    text::Layout cap = text::layout_line(caption, theme::Face::Semibold, 12, theme::white(255));
    const bool return_hint = in && !p.asking;
    const ImVec2 button(cap.size.x + (return_hint ? 16 : 0) + 2 * pad.x, cap.size.y + 2 * pad.y);
    const float width = ImGui::GetContentRegionAvail().x;
    const float height = std::max(button.y, 26.0f);
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const ImRect button_rect(ImVec2(top.x + width - button.x, top.y + (height - button.y) / 2),
                             ImVec2(top.x + width, top.y + (height + button.y) / 2));
    const bool copy_shown = !p.turns.empty() && !p.asking;
    const bool capturing = p.screenshot.state == model::Capture::State::Capturing;

    if (!in) {
        components::Response r =
            components::chip_button(button_rect, "point-ask", caption, 12, std::nullopt, false,
                                    theme::kAccent, theme::Rgba{}, theme::at_alpha(theme::kAccent, 153));
        if (r.hovered)
            components::tooltip("Ask answers right here with Vesmark's AI. Sign in to Vesmark to use it.");
        // Closes the card first and then opens the Vesmark view, where sign-in happens, in that
        // order.
        if (r.clicked) {
            d.actions.push_back(app::Action::ResetPointAsk{});
            d.actions.push_back(app::Action::SetView{model::View::Vesmark});
        }
    } else {
        // Disabled while asking, sending or capturing. The click is checked against the same flag
        // so a disabled button pushes nothing.
        const bool disabled = p.asking || p.sending || capturing;
        ImGui::BeginDisabled(disabled);
        components::Response r = components::chip_button(
            button_rect, "point-ask", caption, 12, std::nullopt, return_hint, theme::black(217),
            disabled ? theme::at_alpha(theme::kAccent, 102) : theme::kAccent, theme::Rgba{});
        ImGui::EndDisabled();
        if (r.clicked && !disabled) d.actions.push_back(app::Action::AskPointAsk{});
    }

    // The left part may use the space before the button less an 8-point gap, and 25 more when the
    // copy icon is shown. With the button starting 278 points in, that is 270, or 245 with copy.
    const float limit = std::max(button_rect.Min.x - top.x - 8 - (copy_shown ? 25.0f : 0.0f), 1.0f);
    float left_end = top.x;
    const std::vector<const model::Agent*> candidates = recipient_candidates(m);
    switch (row_left(m)) {
        case RowLeft::SendChip: {
            const model::Agent* agent = agent_by_id(m, *p.recipient);
            const std::string send = "Send to @" + agent->handle;
            text::Layout t = text::layout_line(send, theme::Face::Semibold, 11.5f, theme::white(255));
            // Text, the 11.5-point send icon, a 5-point gap and 20 of padding. Add 16 when signed
            // out, where the chip carries the hint flag, and 17 for the chevron when there is a
            // choice. The total is capped at the row's limit.
            float w = t.size.x + 11.5f + 5 + 20 + (!in ? 16 : 0) + (candidates.size() > 1 ? 17 : 0);
            w = std::min(w, limit);
            const float h = t.size.y + 10;
            const ImRect chip(ImVec2(top.x, top.y + (height - h) / 2),
                              ImVec2(top.x + w, top.y + (height + h) / 2));
            paint::RectShape pill;
            pill.rect = chip;
            // Half the height rounded, so the chip is fully rounded at the ends.
            pill.corner = static_cast<std::uint8_t>(std::round(h / 2));
            pill.fill = theme::white(18);
            pill.stroke = {1.0f, theme::white(36)};
            paint::Painter::current().add(pill);
            ImGui::BeginDisabled(capturing || p.sending);
            // The hit area stops short of the 17-point chevron strip, so a click there opens the
            // menu instead of sending.
            const ImRect hit(chip.Min, ImVec2(chip.Max.x - (candidates.size() > 1 ? 17 : 0), chip.Max.y));
            components::Response r =
                components::chip_button(hit, "point-send", send, 11.5f, theme::IconKind::Send, !in,
                                        theme::white(255), theme::Rgba{}, theme::Rgba{});
            ImGui::EndDisabled();
            if (r.hovered) components::tooltip("Send the screenshot and your words to this agent instead");
            if (r.clicked && !capturing && !p.sending)
                d.actions.push_back(app::Action::SendPointAskToAgent{});
            if (candidates.size() > 1) {
                // A 15-point chevron square set 16 points in from the chip's right edge and
                // centred on it vertically.
                ImGui::SetCursorScreenPos(ImVec2(chip.Max.x - 16, chip.GetCenter().y - 7.5f));
                if (icon_square("point-recipient-menu", theme::IconKind::ChevronDown, 15, 9, kGrey, 4,
                                "Choose the agent"))
                    ImGui::OpenPopup("point-recipients");
            }
            left_end = chip.Max.x;
            break;
        }
        case RowLeft::ChooseAnother: {
            text::Layout t =
                text::layout_line("Choose another", theme::Face::Semibold, 11.5f, theme::white(255));
            const float w = std::min(t.size.x + 20, limit);
            const float h = t.size.y + 10;
            const ImRect chip(ImVec2(top.x, top.y + (height - h) / 2),
                              ImVec2(top.x + w, top.y + (height + h) / 2));
            if (components::chip_button(chip, "point-recipient-recovery", "Choose another", 11.5f,
                                        std::nullopt, false, theme::white(255), theme::white(18),
                                        theme::white(36))
                    .clicked)
                ImGui::OpenPopup("point-recipients");
            left_end = chip.Max.x;
            break;
        }
        case RowLeft::NoAgent: {
            text::Layout t = text::layout_line(kNoAgent, theme::Face::Regular, 11.5f, kGrey);
            text::paint(ImGui::GetWindowDrawList(), ImVec2(top.x, top.y + (height - t.size.y) / 2), t);
            record_label(kNoAgent, ImRect(ImVec2(top.x, top.y), ImVec2(top.x + t.size.x, top.y + height)));
            left_end = top.x + t.size.x;
            break;
        }
    }
    // Called on every row after both chips, which open the same popup id, so the menu shows
    // whichever chip opened it.
    recipient_menu(d);
    if (copy_shown) {
        // The copy icon sits 5 points after the left part (8 of gap, pulled back 3), vertically
        // centred in the row.
        ImGui::SetCursorScreenPos(ImVec2(left_end + 8 - 3, top.y + (height - 17) / 2));
        if (icon_square("point-copy", theme::IconKind::Copy, 17, 11, kGrey, 4, "Copy the answer"))
            d.actions.push_back(app::Action::CopyPointAskAnswer{});
    }
    // The row's pieces were all placed absolutely; this reserves the whole row once.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(width, height));
}

}  // namespace

// [SECTION] The card

float paint_point_ask_card(CardData& d, float max_height) {
    // Escape counts whether it comes through the program's own input or through ImGui. The key
    // repeat is ignored.
    if (input::key_pressed(input::kEscapeKey) ||
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false))
        d.actions.push_back(escape_action(d.model));
    ImDrawList* list = ImGui::GetWindowDrawList();
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    // Same layering as the preview: the glass is added under the content once the card's height is
    // known.
    ImDrawListSplitter layers;  // the background goes under what is laid out first
    layers.Split(list, 2);
    layers.SetCurrentChannel(list, 1);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, kSpacing));
    ImGui::BeginGroup();
    {
        components::Frame frame(components::Margins{kMargin, kMargin, kMargin, kMargin});
        ImGui::PushItemWidth(kCardWidth - 2 * kMargin);
        header(d);
        preview(d);
        context_lines(d.model.point_ask);
        // The conversation reads the last turn, so it is drawn only when there is at least one.
        if (!d.model.point_ask.turns.empty()) conversation(d);
        if (recipient_gone_notice(d.model))
            components::label_str(kAgentExited, 11.5f, theme::Face::Regular, kGrey);
        if (d.model.dictation_offer && d.model.dictation_offer->point_ask) {
            // A context built just for the dictation offer; the Show me picture and the Ask memory
            // stay unset.
            ScreenContext ctx{d.model, d.inputs, d.ui, d.actions, d.images, d.env};
            dictation_offer_frame(ctx);
        }
        question_field(d);
        action_row(d);
        ImGui::PopItemWidth();
    }
    ImGui::EndGroup();
    ImGui::PopStyleVar();
    const float content = ImGui::GetItemRectSize().y;
    // A NaN limit means no limit. The height is the content's height up to the limit, and never
    // under 1.
    float height = std::isnan(max_height) ? content : std::min(content, max_height);
    height = std::max(height, 1.0f);
    layers.SetCurrentChannel(list, 0);
    // Each channel is 0x12 scaled by the alpha over 255: 18 * 243 / 255 = 17 in integer
    // arithmetic, and 18 * 248 / 255 = 17 as well.
    const theme::Rgba fill = theme::Rgba{0x12 * 243 / 255, 0x12 * 243 / 255, 0x12 * 243 / 255, 243};
    const theme::Rgba dense = theme::Rgba{0x12 * 248 / 255, 0x12 * 248 / 255, 0x12 * 248 / 255, 248};
    paint::Painter painter = paint::Painter::current();
    for (paint::Shape& s :
         components::paint_glass_panel(ImRect(origin, ImVec2(origin.x + kCardWidth, origin.y + height)), 20,
                                       d.model.caps.dense_glass ? dense : fill))
        painter.add(std::move(s));
    layers.Merge(list);
    return height;
}

}  // namespace ui::point_ask

namespace ui::select {

// Skipping draws nothing and answers no height; otherwise the card is painted and its height
// returned.
std::optional<float> card_viewport(point_ask::CardData& data, bool skip, float max_height) {
    if (skip) return std::nullopt;
    return point_ask::paint_point_ask_card(data, max_height);
}

}  // namespace ui::select
