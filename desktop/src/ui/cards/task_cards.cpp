/*
 * Draws a task launch in the chat: the app-access controls and progress steps while it runs, then
 * its cards, which are hand-offs, option questions, routine suggestions and the result. card_view
 * picks the cards to show with shown_cards, offers number keys only to the first waiting card
 * found by number_key_target, and sends each card kind to its drawing function. Answers, links,
 * copies and file requests become actions in ctx.actions, and unsent text drafts are kept in
 * ctx.ui.card_drafts by card id. is_runnable_file decides whether a result file gets an Open
 * button.
 */
#include "ui/cards/task_cards.h"

#include <imgui.h>
#include <imgui_internal.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <system_error>

#include "common/web_url.h"
#include "ui/a11y/recorder.h"
#include "ui/cards/number_keys.h"
#include "ui/cards/option_button.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/response.h"
#include "ui/components/text.h"
#include "ui/components/text_field.h"
#include "ui/markdown/render.h"
#include "ui/theme/face.h"
#include "ui/theme/icons.h"

namespace cards {

bool is_runnable_file(std::string_view path) {
    static constexpr std::array<std::string_view, 18> kRunnable = {
        "js",  "sh",  "py",  "exe", "msi", "bat", "cmd", "com",     "ps1",
        "vbs", "jse", "wsf", "scr", "lnk", "run", "bin", "desktop", "appimage"};
    std::string_view name = path;
    // Only '/' splits the path, and the text after the last dot is the extension: "Setup.EXE"
    // gives "exe", which matches.
    if (auto slash = name.find_last_of('/'); slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (auto dot = name.rfind('.'); dot != std::string_view::npos) {
        std::string ext(name.substr(dot + 1));
        std::transform(ext.begin(), ext.end(), ext.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        if (std::find(kRunnable.begin(), kRunnable.end(), ext) != kRunnable.end()) return true;
    }
    // Without a listed extension, a regular file with any execute bit counts as runnable; a failed
    // stat or a folder does not.
    struct stat st {};
    const std::string p(path);
    return ::stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0;
}

}  // namespace cards

namespace ui::cards {

using components::Frame;
using components::FrameStyle;
using components::ItemSpacing;
using model::Card;
using model::CardAnswer;

namespace {

const theme::Rgba kGrey = theme::kSecondaryText;

FrameStyle card_frame(bool waiting) {
    FrameStyle f;
    f.margins = {10, 10, 10, 10};
    f.corner = 12;
    // Waiting cards get the accent tint, and the rest a neutral white.
    f.fill = waiting ? theme::at_alpha(theme::kAccent, 26) : theme::white(18);
    f.stroke = waiting ? theme::at_alpha(theme::kAccent, 56) : theme::white(26);
    return f;
}

// A full-width group: the frame around it spans the layout.
struct FullWidth {
    // Position and width are measured before BeginGroup, so they give the row's start and its full
    // available width.
    FullWidth() : left(ImGui::GetCursorScreenPos().x), width(ImGui::GetContentRegionAvail().x) {
        ImGui::BeginGroup();
    }
    ~FullWidth() {
        ImGuiWindow* window = ImGui::GetCurrentWindow();
        // Pushing the group's right edge out to left + width makes EndGroup report the full width,
        // so a Frame around the card spans the layout even when its content is narrow.
        window->DC.CursorMaxPos.x = std::max(window->DC.CursorMaxPos.x, left + width);
        ImGui::EndGroup();
    }
    float left;
    float width;
};

bool answerable(const model::Model& model, const Card& card) {
    // A waiting card whose answer is already being sent cannot be answered again.
    return card.waiting() && !model.card_sending.contains(card.id);
}

void text_line(std::string text, float size, theme::Face face, theme::Rgba color) {
    components::label(std::move(text), size, face, color);
}

std::optional<std::string> trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    // For example "  hi \n" gives "hi"; text that is all whitespace gives none, so a blank note
    // sends no text.
    return text.substr(first, last - first + 1);
}

void routine_card(ScreenContext& ctx, const Card& card) {
    const pv::json::Value& draft = *card.routine;
    // The draft's "name" string becomes the title; any other shape falls back to "Suggested
    // routine".
    const pv::json::Value* name = draft.is_object() ? draft.find_last("name") : nullptr;
    text_line(name && name->is_string() ? name->as_string() : "Suggested routine", 12.5f,
              theme::Face::Regular, theme::white(255));
    ImGui::PushID(card.id.c_str());
    // The whole draft goes with ReviewRoutine; the card itself schedules nothing.
    if (ImGui::Button("Review routine…")) ctx.actions.push_back(app::Action::ReviewRoutine{draft});
    a11y::record_item(a11y::Role::Button, "Review routine…");
    ImGui::PopID();
    text_line("Nothing is scheduled until you confirm.", 11.0f, theme::Face::Regular, theme::white(255));
}

}  // namespace

// Keeps the last two settled non-result cards, then the waiting cards, then the last result card.
// For example s1, s2, s3, w1, r gives s2, s3, w1, r.
std::vector<const Card*> shown_cards(const model::CardLaunch& launch) {
    std::vector<const Card*> settled;
    std::vector<const Card*> waiting;
    const Card* result = nullptr;
    for (const Card& card : launch.cards) {
        // result ends as the last result card in launch order.
        if (card.kind == "result") result = &card;
        if (card.waiting()) {
            waiting.push_back(&card);
        } else if (card.kind != "result") {
            settled.push_back(&card);
        }
    }
    std::vector<const Card*> out;
    if (settled.size() > 2) settled.erase(settled.begin(), settled.end() - 2);
    out.insert(out.end(), settled.begin(), settled.end());
    for (const Card* card : waiting)
        if (card->kind != "result" || card != result) out.push_back(card);
    if (result) out.push_back(result);
    return out;
}

// Returns the first waiting card in launch order, of any kind. card_view gives keys only when this
// card is an answerable option card with options, so a waiting hand-off ahead of it keeps them
// from every card.
const Card* number_key_target(const model::CardLaunch& launch) {
    for (const Card& card : launch.cards)
        if (card.waiting()) return &card;
    return nullptr;
}

// A waiting card that is not being sent, and any unknown state, get no line.
std::optional<Line> card_status(const model::Model& model, const Card& card) {
    const std::string& s = card.state;
    if (s == "waiting") {
        if (model.card_sending.contains(card.id)) return Line{"Sending…", kGrey};
        return std::nullopt;
    }
    if (s == "answered") return Line{"Giving it to the agent…", kGrey};
    if (s == "delivered") return Line{"Sent", theme::kSuccess};
    if (s == "cancelled") return Line{"Closed by the agent", kGrey};
    if (s == "expired") return Line{"Closed: nobody answered in time", kGrey};
    if (s == "stopped") return Line{"Closed: the agent stopped waiting", kGrey};
    if (s == "unconfirmed")
        return Line{"Not sure the agent got it: it stopped waiting before it took your answer",
                    theme::kAccent};
    return std::nullopt;
}

Line outcome_line(const std::optional<std::string>& outcome) {
    if (outcome == "failed") return {"Didn't work", theme::kError};
    if (outcome == "partial") return {"Partly done", theme::kAccent};
    // Anything but failed or partial, including no outcome, reads as done.
    return {"Says it's done", theme::kSuccess};
}

std::string_view reason_text(const std::optional<std::string>& reason) {
    if (reason == "signIn")
        return "Sign in yourself, in your own browser. Never send your password to the agent.";
    if (reason == "payment") return "Only you can approve a payment.";
    if (reason == "identity") return "Only you can prove who you are.";
    if (reason == "physical") return "This needs you in person.";
    if (reason == "verification") return "Only you can do this check. Never send codes to the agent.";
    // The fallback for an absent or unknown reason.
    return "Only you can do this step.";
}

void status_line(const model::Model& model, const Card& card) {
    if (auto line = card_status(model, card))
        text_line(line->text, 11.0f, theme::Face::Semibold, line->color);
}

void error_line(const model::Model& model, const Card& card) {
    if (auto found = model.card_errors.find(card.id); found != model.card_errors.end())
        text_line(found->second, 11.0f, theme::Face::Regular, theme::kError);
}

bool answer_row(std::string& text, std::string_view hint, std::string_view id) {
    ImGui::BeginGroup();
    // The field leaves 70 points of the row for the Send button.
    auto field = components::text_field(id, text, hint, ImGui::GetContentRegionAvail().x - 70);
    ImGui::SameLine();
    bool send = components::button("Send", components::ButtonForm::Full).clicked;
    ImGui::EndGroup();
    // Enter in the field also sends.
    return send || field.enter;
}

std::optional<bool> done_buttons() {
    ImGui::BeginGroup();
    std::optional<bool> out;
    if (components::button("I've done it", components::ButtonForm::Full).clicked) out = true;
    ImGui::SameLine();
    if (components::button("I can't right now", components::ButtonForm::Compact).clicked && !out) out = false;
    ImGui::EndGroup();
    return out;
}

void app_access_controls(ScreenContext& ctx, const model::CardLaunch& launch) {
    const model::Model& m = ctx.model;
    ImGui::PushID(launch.id.c_str());
    // The buttons are disabled while a control request is in flight, and each click checks
    // control_sending again.
    ImGui::BeginDisabled(m.control_sending);
    const char* first = m.control_held ? "Continue app access" : "Pause app access";
    if (ImGui::Button(first) && !m.control_sending)
        ctx.actions.push_back(app::Action::TaskControl{m.control_held ? "continue" : "pause", ""});
    a11y::record_item(a11y::Role::Button, first);
    ImGui::SameLine();
    if (ImGui::Button("Stop session") && !m.control_sending)
        ctx.actions.push_back(app::Action::TaskControl{"stop", launch.id});
    a11y::record_item(a11y::Role::Button, "Stop session");
    ImGui::EndDisabled();
    ImGui::PopID();
}

void result_card(ScreenContext& ctx, const Card& card) {
    FullWidth full;
    ItemSpacing spacing(6);
    ImGui::PushID(card.id.c_str());
    const float right = full.left + full.width;
    {
        ImGui::BeginGroup();
        const Line outcome = outcome_line(card.outcome);
        components::text_block(text::layout_line(outcome.text, theme::Face::Semibold, 11.0f, outcome.color));
        ImGui::SameLine(0, 4);
        components::text_block(
            text::layout_line("· reported by the agent", theme::Face::Regular, 11.0f, kGrey));
        ImGui::SameLine();
        text::Layout copy = text::layout_line("Copy", theme::Face::Medium, 11.0f, theme::white(255));
        // Copy is pushed to the right edge, but never left of where the row already ends, so it
        // cannot overlap the outcome text.
        ImGui::SetCursorScreenPos(ImVec2(std::max(ImGui::GetCursorScreenPos().x, right - copy.size.x - 31),
                                         ImGui::GetCursorScreenPos().y));
        if (components::icon_text_button("Copy", theme::IconKind::Copy).clicked)
            ctx.actions.push_back(app::Action::CopyText{card.summary.value_or("")});
        ImGui::EndGroup();
    }
    markdown::MarkdownStyle style;
    style.size = 12.5f;
    style.colour = theme::white(230);
    auto rendered = markdown::render(card.summary.value_or(""), style);
    if (rendered.clicked_url) ctx.actions.push_back(app::Action::OpenLink{*rendered.clicked_url});
    if (card.files) {
        int row = 0;
        for (const model::CardFile& file : *card.files) {
            // The row index gives each file its own id scope, so two files with the same name do
            // not share button ids.
            ImGui::PushID(row++);
            ImGui::BeginGroup();
            components::text_block(
                text::layout_line(file.folder ? "📁" : "📄", theme::Face::Regular, 12.0f, kGrey));
            ImGui::SameLine();
            std::error_code ec;
            // An error during the check counts as the file being absent.
            const bool present = std::filesystem::exists(std::filesystem::path(file.path), ec) && !ec;
            std::vector<std::string_view> buttons;
            if (present) {
                buttons.push_back("Show");
                // Open appears only for present files that are neither folders nor runnable, and
                // it goes before Show; folders and runnable files get Show alone.
                if (!file.folder && !::cards::is_runnable_file(file.path))
                    buttons.insert(buttons.begin(), "Open");
            }
            // The widths are measured before drawing so the buttons can be right-aligned: each
            // button's text width plus 8.
            float actions_width = 0;
            if (!present) {
                actions_width =
                    text::layout_line("Moved or deleted", theme::Face::Regular, 11.0f, kGrey).size.x;
            } else {
                for (auto b : buttons)
                    actions_width +=
                        text::layout_line(b, theme::Face::Medium, 11.0f, theme::kAccent).size.x + 8;
            }
            // The name gets what is left between the cursor and the buttons, less an 8-point gap,
            // and at least 20 points.
            const float name_width =
                std::max(right - ImGui::GetCursorScreenPos().x - actions_width - 8, 20.0f);
            auto name = components::text_block(
                components::one_row(file.name, theme::Face::Regular, 12.0f, theme::white(255), name_width));
            if (name.hovered) components::tooltip(file.path);
            ImGui::SameLine();
            ImGui::SetCursorScreenPos(ImVec2(right - actions_width, ImGui::GetCursorScreenPos().y));
            if (!present) {
                components::text_block(
                    text::layout_line("Moved or deleted", theme::Face::Regular, 11.0f, kGrey));
            } else {
                for (std::size_t i = 0; i < buttons.size(); ++i) {
                    if (i > 0) ImGui::SameLine();
                    if (components::text_button(buttons[i], 11.0f, theme::Face::Medium, theme::kAccent)
                            .clicked) {
                        if (buttons[i] == "Show") {
                            ctx.actions.push_back(app::Action::RevealFile{file.path});
                        } else {
                            // Open is sent as an OpenLink carrying the file path.
                            ctx.actions.push_back(app::Action::OpenLink{file.path});
                        }
                    }
                }
            }
            ImGui::EndGroup();
            ImGui::PopID();
        }
    }
    ImGui::PopID();
}

void hand_off_card(ScreenContext& ctx, const Card& card, bool can_answer) {
    FullWidth full;
    ItemSpacing spacing(6);
    ImGui::PushID(card.id.c_str());
    text_line("Your turn: " + card.step.value_or(""), 13.0f, theme::Face::Medium, theme::white(255));
    if (card.guide) {
        if (ImGui::Button("Show me")) ctx.actions.push_back(app::Action::StartShowMe{card.step.value_or("")});
        a11y::record_item(a11y::Role::Button, "Show me");
    }
    if (card.reason == "signIn")
        text_line("This card does not pause other work or provide protected sign-in.", 11.0f,
                  theme::Face::Regular, theme::white(255));
    text_line(std::string(reason_text(card.reason)), 11.0f, theme::Face::Regular, kGrey);
    if (card.why) text_line("The agent says: " + *card.why, 12.0f, theme::Face::Regular, theme::white(204));
    if (card.instructions) {
        int n = 0;
        for (const std::string& step : *card.instructions)
            text_line(std::to_string(++n) + ". " + step, 12.0f, theme::Face::Regular, theme::white(217));
    }
    if (card.url) {
        auto url = pv::parse_web_url(*card.url);
        // The button appears only when the URL parses with a non-empty host. It names the host,
        // and its hover text shows the full URL.
        if (url && url->host && !url->host->empty()) {
            auto r = components::button("Open " + *url->host, components::ButtonForm::Compact);
            if (r.hovered) components::tooltip(*card.url);
            if (r.clicked) ctx.actions.push_back(app::Action::OpenLink{*card.url});
        }
    }
    // A done answer replaces the note and buttons; otherwise only a waiting card gets them.
    if (card.answer && card.answer->done) {
        text_line(*card.answer->done ? "You said you did it." : "You said you can't right now.", 12.0f,
                  theme::Face::Regular, theme::white(204));
    } else if (card.waiting()) {
        std::string note;
        if (auto found = ctx.ui.card_drafts.find(card.id); found != ctx.ui.card_drafts.end())
            note = found->second;
        components::text_field("note", note, "Add a note (optional)", ImGui::GetContentRegionAvail().x);
        // The note is written back every frame so edits last across frames; sending erases it.
        ctx.ui.card_drafts[card.id] = note;
        // The buttons are still drawn while the card cannot be answered, but a click is then
        // ignored.
        if (auto done = done_buttons(); done && can_answer) {
            ctx.ui.card_drafts.erase(card.id);
            CardAnswer answer;
            answer.text = trimmed(note);
            answer.done = *done;
            // The card's revision goes with the answer.
            ctx.actions.push_back(app::Action::AnswerCard{card.id, answer, card.revision});
        }
    }
    status_line(ctx.model, card);
    error_line(ctx.model, card);
    ImGui::PopID();
}

void option_card(ScreenContext& ctx, const Card& card, std::optional<int> number_pick,
                 const std::vector<std::string>& options, bool can_answer) {
    FullWidth full;
    ItemSpacing spacing(6);
    ImGui::PushID(card.id.c_str());
    text_line(card.question.value_or(""), 13.0f, theme::Face::Medium, theme::white(255));
    if (card.details) text_line(*card.details, 11.5f, theme::Face::Regular, theme::white(204));
    std::optional<std::string> pick;
    // The number pick is mapped to its option's text; an index out of range is ignored.
    if (number_pick && *number_pick >= 0 && static_cast<std::size_t>(*number_pick) < options.size())
        pick = options[*number_pick];
    for (std::size_t i = 0; i < options.size(); ++i) {
        const std::string id = "card-option\x1f" + card.id + "\x1f" + std::to_string(i);
        const bool selected = card.answer && card.answer->choice == options[i];
        auto r = question::option_button(components::make_id(id), static_cast<int>(i + 1), options[i],
                                         std::nullopt, selected, !can_answer, false);
        // A click is assigned after the number pick, so it wins over a key in the same frame.
        if (r.clicked && can_answer) pick = options[i];
    }
    if (pick && can_answer) {
        CardAnswer answer;
        answer.choice = *pick;
        ctx.actions.push_back(app::Action::AnswerCard{card.id, answer, card.revision});
    }
    // A free-text answer replaces the answer row; otherwise only a waiting card gets the row, with
    // a hint that depends on whether options exist.
    if (card.answer && card.answer->text) {
        text_line("You answered: " + *card.answer->text, 12.0f, theme::Face::Regular, theme::white(204));
    } else if (card.waiting()) {
        std::string draft;
        if (auto found = ctx.ui.card_drafts.find(card.id); found != ctx.ui.card_drafts.end())
            draft = found->second;
        const bool send =
            answer_row(draft, options.empty() ? "Your answer" : "Or answer in your own words", "answer");
        ctx.ui.card_drafts[card.id] = draft;
        auto text = trimmed(draft);
        // Only non-blank text is sent, trimmed.
        if (send && text && can_answer) {
            ctx.ui.card_drafts.erase(card.id);
            CardAnswer answer;
            answer.text = *text;
            ctx.actions.push_back(app::Action::AnswerCard{card.id, answer, card.revision});
        }
    }
    status_line(ctx.model, card);
    error_line(ctx.model, card);
    ImGui::PopID();
}

void card_view(ScreenContext& ctx, const model::CardLaunch& launch, bool number_keys_free) {
    const model::Model& m = ctx.model;
    ImGui::BeginGroup();
    ItemSpacing spacing(8);
    ImGui::PushID(launch.id.c_str());
    // The controls and the status line appear only while the launch has no end time.
    if (!launch.ended_at) {
        app_access_controls(ctx, launch);
        text_line(
            m.control_message.value_or("App access controls affect all Pyrvane-owned agents. Background "
                                       "commands are not isolated."),
            11.0f, theme::Face::Regular, theme::white(255));
        if (launch.status) text_line("… " + *launch.status, 12.0f, theme::Face::Regular, theme::white(217));
    }
    for (const model::Step& step : launch.steps) {
        text_line((step.done ? "✓ " : "○ ") + step.title, 12.0f, theme::Face::Regular,
                  step.done ? theme::kSuccess : kGrey);
    }
    const Card* target = number_key_target(launch);
    const bool keys_on = number_keys_free && target != nullptr;
    static const std::vector<std::string> kNoOptions;
    for (const Card* card : shown_cards(launch)) {
        if (card->kind == "result") {
            Frame frame(card_frame(false));
            result_card(ctx, *card);
        } else if (card->kind == "routine") {
            // A routine card is drawn without a frame, and only when it has a draft.
            if (card->routine) routine_card(ctx, *card);
        } else if (card->kind == "handOff") {
            Frame frame(card_frame(card->waiting()));
            hand_off_card(ctx, *card, answerable(m, *card));
        } else {
            const auto& options = card->options ? *card->options : kNoOptions;
            const bool can_answer = answerable(m, *card);
            std::optional<int> pick;
            if (keys_on && card == target && can_answer && !options.empty()) {
                // The hint is drawn above the card's frame, and its id includes the revision, so a
                // new revision starts unarmed and without focus.
                if (number_keys_hint(card->id + ":" + std::to_string(card->revision))) {
                    if (auto press = question::number_key_pressed()) {
                        question::take_number_key(*press);
                        pick = press->option;
                    }
                }
            }
            Frame frame(card_frame(card->waiting()));
            option_card(ctx, *card, pick, options, can_answer);
        }
    }
    ImGui::PopID();
    ImGui::EndGroup();
}

}  // namespace ui::cards

namespace ui::chat {

void launch_cards(ScreenContext& ctx, const model::CardLaunch& launch, const model::Agent& agent) {
    // Cards are offered number keys only when agent.can_answer_question() is false.
    cards::card_view(ctx, launch, !agent.can_answer_question());
}

}  // namespace ui::chat
