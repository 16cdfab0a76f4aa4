/*
 * Draws the three forms of an agent's question and returns the answer chosen in this frame;
 * queuing it is left to the caller. question_card picks the form with question_form. Each form
 * draws its title and rows and builds an AgentAnswer from a click or from the number pick, and an
 * answered card then gets a status line from question_status. Picks for choice questions that need
 * Send answers build up across frames in ctx.ui.pending_picks, keyed by prompt id, and the open
 * "Show full request" keys live in ctx.ui.request_details.
 */
#include "ui/cards/question_card.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

#include "model/agents/choices.h"
#include "ui/cards/option_button.h"
#include "ui/components/buttons.h"
#include "ui/components/frame.h"
#include "ui/components/popup_place.h"
#include "ui/components/response.h"
#include "ui/components/scroll_area.h"
#include "ui/components/text.h"
#include "ui/markdown/render.h"
#include "ui/paint/shapes.h"
#include "ui/theme/face.h"
#include "ui/theme/icons.h"

namespace ui::cards {

using model::AgentAnswer;
using Kind = model::AgentAnswer::Kind;

namespace {

// One row of the permission or plan form: its label, an optional description, and the answer kind
// that a click gives.
struct Entry {
    std::string label;
    std::optional<std::string> description;
    Kind kind;
};

AgentAnswer answer_of(Kind kind) {
    AgentAnswer a;
    a.kind = kind;
    return a;
}

// Joins the base, the agent id and one or two indices with a separator before hashing, so agent
// "a1" with index 1 cannot collide with agent "a" with index 11.
ImGuiID widget_id(std::string_view base, std::string_view agent, std::size_t a,
                  std::optional<std::size_t> b = {}) {
    std::string text(base);
    text += '\x1f';
    text += agent;
    text += '\x1f' + std::to_string(a);
    if (b) text += '\x1f' + std::to_string(*b);
    return components::make_id(text);
}

// The title row: the text wrapping, and a green check at the right end when answered.
void question_title(std::string_view title, bool answered) {
    const float avail = ImGui::GetContentRegionAvail().x;
    // 18 points on the right are kept for the check, and the wrap width never falls below 40.
    const float width = std::max(answered ? avail - 18 : avail, 40.0f);
    const ImVec2 at = ImGui::GetCursorScreenPos();
    text::Options wrap;
    wrap.wrap_width = width;
    text::Layout lay =
        text::layout({text::Span{std::string(title), theme::Face::Medium, 13.0f, theme::white(255)}}, wrap);
    ImGui::BeginGroup();
    components::text_block(lay);
    ImGui::EndGroup();
    if (answered) {
        const float right = at.x + avail;
        // The check sits in an 11 by 14 cell at the right edge of the title's first line, painted
        // 11 by 11 around the cell's centre.
        const ImRect cell(ImVec2(right - 11, at.y), ImVec2(right, at.y + 14));
        const ImVec2 c = cell.GetCenter();
        paint::Painter painter = paint::Painter::current();
        theme::paint_icon(painter, ImRect(ImVec2(c.x - 5.5f, c.y - 5.5f), ImVec2(c.x + 5.5f, c.y + 5.5f)),
                          theme::IconKind::Check, theme::kSuccess);
    }
}

bool same_kind(const std::optional<AgentAnswer>& recorded, Kind kind) {
    // Picks never matches, so a recorded choice answer marks no permission or plan row.
    return recorded && recorded->kind == kind && kind != Kind::Picks;
}

// Option rows of the permission and plan forms; returns the answer of a
// click, or of the number pick when there was no click.
std::optional<AgentAnswer> entries(const std::vector<Entry>& list, std::string_view id_base,
                                   const model::Agent& agent, const std::optional<AgentAnswer>& recorded,
                                   std::optional<int> pick) {
    std::optional<AgentAnswer> out;
    // Rows are numbered from 1 for both their ids and their shown digit, matching the number-key
    // option plus one.
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Entry& e = list[i];
        auto r =
            question::option_button(widget_id(id_base, agent.id, i + 1), static_cast<int>(i + 1), e.label,
                                    e.description, same_kind(recorded, e.kind), recorded.has_value(), false);
        // The first click in a frame wins.
        if (r.clicked && !out) out = answer_of(e.kind);
    }
    // The number pick is used only when no row was clicked, and it is range-checked: with 3 rows,
    // option 3 (the key 4) is ignored.
    if (!out && pick && *pick >= 0 && static_cast<std::size_t>(*pick) < list.size())
        out = answer_of(list[*pick].kind);
    return out;
}

std::optional<AgentAnswer> permission_form(ScreenContext& ctx, const model::Agent& agent,
                                           const std::optional<AgentAnswer>& recorded,
                                           std::optional<int> pick) {
    // The agent's own question text replaces the default title when there is one.
    question_title(agent.question ? std::string_view(*agent.question) : "Permission to continue?",
                   recorded.has_value());
    request_detail(ctx, agent);
    std::vector<Entry> list;
    for (const model::PermissionAnswer& p : model::permission_answers(agent.choices)) {
        switch (p.kind) {
            case model::PermissionAnswer::Kind::Yes:
                list.push_back({p.label, std::nullopt, Kind::Yes});
                break;
            case model::PermissionAnswer::Kind::Always:
                list.push_back({p.label, std::nullopt, Kind::Always});
                break;
            case model::PermissionAnswer::Kind::No:
                // Only the No row carries a hint that points the user back to the agent's handle.
                list.push_back({p.label, "Then tell @" + agent.handle + " what to do instead", Kind::No});
                break;
        }
    }
    return entries(list, "permission", agent, recorded, pick);
}

std::optional<AgentAnswer> plan_form(ScreenContext& ctx, const model::Agent& agent,
                                     const std::optional<AgentAnswer>& recorded, std::optional<int> pick) {
    question_title(agent.question ? std::string_view(*agent.question) : "Its plan is ready. Start on it?",
                   recorded.has_value());
    if (agent.question_detail && !agent.question_detail->empty()) {
        components::FrameStyle box;
        box.margins = {8, 8, 8, 8};
        box.fill = theme::black(46);
        box.corner = 8;
        // The agent id goes into the id scope, so the "plan" scroll area is separate for each
        // agent.
        ImGui::PushID(("plan\x1f" + agent.id).c_str());
        {
            components::Frame frame(box);
            components::ScrollArea area("plan", 180);
            markdown::MarkdownStyle style;
            // Up to 400 rows of the plan's markdown are rendered inside a scroll area 180 points
            // tall.
            style.max_rows = 400;
            style.size = 12.5f;
            style.colour = theme::white(230);
            auto rendered = markdown::render(*agent.question_detail, style);
            if (rendered.clicked_url) ctx.actions.push_back(app::Action::OpenLink{*rendered.clicked_url});
        }
        ImGui::PopID();
    }
    std::vector<Entry> list = {
        {"Yes, start on it", std::nullopt, Kind::Yes},
        {"No, keep planning", "Then tell @" + agent.handle + " what to change", Kind::No},
    };
    return entries(list, "plan-option", agent, recorded, pick);
}

std::optional<AgentAnswer> choice_form(ScreenContext& ctx, const model::Agent& agent,
                                       std::string_view prompt_id, const std::optional<AgentAnswer>& recorded,
                                       std::optional<int> pick) {
    // Without choices the form has no questions and shows only the Send answers and Don't answer
    // controls.
    static const std::vector<model::ChoiceQuestion> kNone;
    const auto& questions = agent.choices ? agent.choices->questions : kNone;
    const std::size_t n = questions.size();
    // Only one single-select question answers on the click itself; any other shape collects picks
    // and needs Send answers.
    const bool single = n == 1 && !questions[0].multi_select;
    const std::string key(prompt_id);
    std::optional<AgentAnswer> out;

    // A recorded answer takes precedence. A recorded non-Picks answer, such as Don't answer's No,
    // or a missing question index shows nothing selected; otherwise the pending picks are shown,
    // or none.
    auto picks_of = [&](std::size_t q) -> std::set<std::uint64_t> {
        if (recorded) {
            if (recorded->kind != Kind::Picks || q >= recorded->picks.size()) return {};
            return {recorded->picks[q].begin(), recorded->picks[q].end()};
        }
        auto prompt = ctx.ui.pending_picks.find(key);
        if (prompt == ctx.ui.pending_picks.end()) return {};
        auto found = prompt->second.find(q);
        return found == prompt->second.end() ? std::set<std::uint64_t>{} : found->second;
    };

    for (std::size_t q = 0; q < n; ++q) {
        const model::ChoiceQuestion& question = questions[q];
        if (q > 0) ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
        // The header chip appears only when there are several questions and this one has a header.
        const bool chip = n > 1 && question.header;
        if (chip || question.multi_select) {
            ImGui::BeginGroup();
            components::ItemSpacing row(6);
            if (chip) {
                components::FrameStyle style;
                style.margins = {6, 6, 2, 2};
                style.fill = theme::white(18);
                style.corner = 8;
                components::Frame frame(style);
                components::text_block(
                    text::layout_line(*question.header, theme::Face::Semibold, 10.0f, theme::kSecondaryText));
            }
            if (question.multi_select) {
                if (chip) ImGui::SameLine();
                components::text_block(
                    text::layout_line("Pick any", theme::Face::Medium, 10.0f, theme::kSecondaryText));
            }
            ImGui::EndGroup();
        }
        // Only the first question's title gets the answered check.
        question_title(question.question, recorded.has_value() && q == 0);
        const std::set<std::uint64_t> current = picks_of(q);
        for (std::size_t i = 0; i < question.options.size(); ++i) {
            const model::ChoiceOption& option = question.options[i];
            auto r = question::option_button(widget_id("choice", agent.id, q, i), static_cast<int>(i + 1),
                                             option.label, option.description, current.contains(i),
                                             recorded.has_value(), question.multi_select);
            // Clicks are ignored once the card is answered, or after an answer has already been
            // made in this frame.
            if (!r.clicked || recorded || out) continue;
            if (single) {
                AgentAnswer a;
                a.kind = Kind::Picks;
                a.picks = {{i}};
                out = a;
                continue;
            }
            auto& mine = ctx.ui.pending_picks[key][q];
            if (question.multi_select) {
                // A multi-select click toggles the option: erase returns 0 when the option is
                // absent, and it is then inserted. For example {0, 2} with 2 clicked becomes {0}.
                if (!mine.erase(i)) mine.insert(i);
            } else {
                // A single-select question among several keeps only the clicked option.
                mine = {i};
            }
        }
    }
    // Number keys answer only the single-question, single-select shape.
    if (single && !out && !recorded && pick && *pick >= 0 &&
        static_cast<std::size_t>(*pick) < questions[0].options.size()) {
        AgentAnswer a;
        a.kind = Kind::Picks;
        a.picks = {{static_cast<std::uint64_t>(*pick)}};
        out = a;
    }
    if (!recorded) {
        if (!single) {
            auto prompt = ctx.ui.pending_picks.find(key);
            // Ready needs at least one pick for every question: with two questions and picks only
            // for the first, it stays false.
            bool ready = prompt != ctx.ui.pending_picks.end();
            for (std::size_t q = 0; ready && q < n; ++q) {
                auto found = prompt->second.find(q);
                ready = found != prompt->second.end() && !found->second.empty();
            }
            ImGui::PushID("send-answers");
            // The Send answers button is always drawn, at half alpha while not ready, and a click
            // on it is then ignored.
            ImGui::PushStyleVar(ImGuiStyleVar_Alpha, ImGui::GetStyle().Alpha * (ready ? 1.0f : 0.5f));
            bool clicked = components::button("Send answers", components::ButtonForm::Full).clicked;
            ImGui::PopStyleVar();
            ImGui::PopID();
            if (clicked && ready && !out) {
                AgentAnswer a;
                a.kind = Kind::Picks;
                for (std::size_t q = 0; q < n; ++q) {
                    // at cannot throw here, because ready confirmed an entry for every question.
                    const auto& set = prompt->second.at(q);
                    a.picks.emplace_back(set.begin(), set.end());
                }
                out = a;
            }
        }
        // Every unanswered choice form offers Don't answer, which answers with Kind::No.
        auto r = components::text_button("Don't answer", 11.0f, theme::Face::Medium, theme::kSecondaryText);
        if (r.hovered)
            components::tooltip("Close the question in the terminal; @" + agent.handle +
                                " is told you didn't answer");
        if (r.clicked && !out) out = answer_of(Kind::No);
    }
    return out;
}

}  // namespace

QuestionForm question_form(const model::Agent& agent) {
    // The kind is compared as a string, so an empty or unknown kind gets the permission form.
    if (agent.question_kind == "plan") return QuestionForm::Plan;
    if (agent.question_kind == "choice") return QuestionForm::Choice;
    return QuestionForm::Permission;
}

StatusText question_status(std::optional<model::AnswerDelivery> delivery) {
    if (delivery == model::AnswerDelivery::Sent) return {"Sent", theme::kSuccess};
    if (delivery == model::AnswerDelivery::Unsure)
        return {"Not sure it went in. Check its terminal.", theme::kAccent};
    // Anything but Sent or Unsure, including no delivery state yet, reads "Sending…".
    return {"Sending…", theme::kSecondaryText};
}

std::optional<AgentAnswer> question_card(ScreenContext& ctx, const model::Agent& agent,
                                         std::string_view prompt_id,
                                         const std::optional<AgentAnswer>& recorded,
                                         std::optional<int> number_pick,
                                         std::optional<model::AnswerDelivery> delivery) {
    ImGui::BeginGroup();
    components::ItemSpacing spacing(6);
    std::optional<AgentAnswer> out;
    switch (question_form(agent)) {
        case QuestionForm::Permission: out = permission_form(ctx, agent, recorded, number_pick); break;
        case QuestionForm::Plan: out = plan_form(ctx, agent, recorded, number_pick); break;
        case QuestionForm::Choice: out = choice_form(ctx, agent, prompt_id, recorded, number_pick); break;
    }
    // The status line appears only once an answer is recorded.
    if (recorded) {
        StatusText status = question_status(delivery);
        components::label(status.text, 11.0f, theme::Face::Semibold, status.color);
    }
    ImGui::EndGroup();
    return out;
}

void request_detail(ScreenContext& ctx, const model::Agent& agent) {
    if (!agent.question_detail) return;
    // Nothing is shown without a detail, or when the detail repeats the question text.
    if (agent.question && *agent.question == *agent.question_detail) return;
    // The open state is kept per prompt id, and by the agent id when there is no prompt.
    const std::string key = agent.prompt_id.value_or(agent.id);
    // open is read before the button, so a click shows or hides the request from the next frame
    // on.
    const bool open = ctx.ui.request_details.contains(key);
    ImGui::PushID(("request-detail\x1f" + key).c_str());
    if (components::text_button(open ? "Hide full request" : "Show full request", 11.0f, theme::Face::Medium,
                                theme::kSecondaryText)
            .clicked) {
        if (open) {
            ctx.ui.request_details.erase(key);
        } else {
            ctx.ui.request_details.insert(key);
        }
    }
    if (open) {
        components::ScrollArea area("request-detail", 180);
        components::label(*agent.question_detail, 11.5f, theme::Face::Mono, theme::white(230));
    }  // the area closes before the id scope
    ImGui::PopID();
}

}  // namespace ui::cards
