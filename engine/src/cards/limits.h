// Every limit the card operations and the person's answer apply, in one place.
// A text limit counts characters of the trimmed text; a count limit is tested
// on a list as received, before any element is looked at.
#pragma once

#include <cstddef>
#include <string_view>

namespace cards {

// One checked text field: the label that starts its messages and its limit.
struct FieldRule {
    std::string_view label;  // names the field in messages ("question", "an option")
    std::size_t limit = 0;   // most characters after trimming
};

namespace limits {

inline constexpr FieldRule kGuideQuestion{"question", 200};      // guide; required
inline constexpr FieldRule kRoutineName{"name", 120};            // suggestRoutine; required
inline constexpr FieldRule kRoutinePrompt{"prompt", 8000};       // suggestRoutine; required
inline constexpr FieldRule kAskQuestion{"question", 500};        // ask; required
inline constexpr FieldRule kAskDetails{"details", 4000};         // ask; empty counts as absent
inline constexpr FieldRule kAskOption{"an option", 80};          // ask, each option; required
inline constexpr std::size_t kMaxOptions = 6;                    // ask: options per question
inline constexpr FieldRule kHandOffStep{"step", 200};            // handOff; required
inline constexpr FieldRule kHandOffWhy{"why", 600};              // handOff; empty counts as absent
inline constexpr FieldRule kInstruction{"an instruction", 300};  // handOff, each instruction; required
inline constexpr std::size_t kMaxInstructions = 3;               // handOff: instructions per card
inline constexpr std::size_t kMaxUrlChars = 2000;                // handOff: characters of the normalised url
inline constexpr FieldRule kStatus{"status", 200};               // status; empty clears it
inline constexpr std::size_t kMaxSteps = 12;                     // steps: steps per plan
inline constexpr FieldRule kStepId{"a step id", 40};             // steps, each id; required
inline constexpr FieldRule kStepTitle{"a step title", 120};      // steps, each title; required
inline constexpr FieldRule kSummary{"summary", 4000};            // result; required
inline constexpr std::size_t kMaxFiles = 10;                     // result: files per card
inline constexpr FieldRule kAnswer{"Your answer", 2000};         // the person's answer

}  // namespace limits
}  // namespace cards
