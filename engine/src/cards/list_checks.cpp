/*
 * Validates the list fields of card operations. Each function rejects an oversized list by its
 * count before checking any element, then checks elements in order through the shared
 * required-text check, so each text kept is the trimmed one. Options and step ids are also tested
 * for duplicates against the trimmed texts already kept.
 */
#include "cards/list_checks.h"

#include <algorithm>

#include "cards/limits.h"
#include "cards/text_checks.h"

namespace cards {
namespace {

// Binds a limits entry to the required-text check, so a field's label and limit always come from
// the same rule.
pv::Result<std::string> check_field(const FieldRule& rule, const std::string& text) {
    return check_required_text(rule.label, text, rule.limit);
}

bool contains(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

}  // namespace

pv::Result<std::vector<std::string>> check_options(const std::vector<std::string>& options) {
    // Seven options fail here with no element examined; duplicates are found after trimming, so "
    // Yes" and "Yes" collide while "yes" and "Yes" do not.
    if (options.size() > limits::kMaxOptions) return pv::Error("at most 6 options");
    std::vector<std::string> out;
    for (const std::string& option : options) {
        std::string checked = PV_TRY(check_field(limits::kAskOption, option));
        if (contains(out, checked)) return pv::Error("options must be different");
        out.push_back(std::move(checked));
    }
    return out;
}

pv::Result<std::vector<std::string>> check_instructions(const std::vector<std::string>& instructions) {
    if (instructions.size() > limits::kMaxInstructions) return pv::Error("at most 3 instructions");
    std::vector<std::string> out;
    for (const std::string& instruction : instructions) {
        out.push_back(PV_TRY(check_field(limits::kInstruction, instruction)));
    }
    return out;
}

pv::Result<std::vector<model::StepIn>> check_steps(const std::vector<model::StepIn>& steps) {
    if (steps.size() > limits::kMaxSteps) return pv::Error("at most 12 steps");
    std::vector<model::StepIn> out;
    std::vector<std::string> ids;
    for (const model::StepIn& step : steps) {
        std::string id = PV_TRY(check_field(limits::kStepId, step.id));
        // Each id is tested for a duplicate before its title is checked, so a repeated id is
        // reported even when that step's title is also bad.
        if (contains(ids, id)) return pv::Error("step ids must be different");
        ids.push_back(id);
        std::string title = PV_TRY(check_field(limits::kStepTitle, step.title));
        out.push_back({std::move(id), std::move(title)});
    }
    return out;
}

pv::Status check_file_count(const std::vector<std::string>& files) {
    if (files.size() > limits::kMaxFiles) return pv::Error("at most 10 files");
    return pv::ok();
}

}  // namespace cards
