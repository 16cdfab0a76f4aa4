/*
 * Reads and writes the ask records and works out their display text. Each record's table drives
 * reading. to_json writes AssistantTurn and Conversation with every key in table order and null
 * for absent optionals, and conversations_text joins them into the compact saved text that
 * Conversation::collect_valid reads back. AskError::display and fix_for_ask_failure supply the
 * text and the repair that apply_ask_failure writes into a turn. title_from_text cuts a question
 * down to a title by counting UTF-8 lead bytes.
 */
#include "model/ask/ask.h"

namespace model {

using pv::json::field;
using pv::json::Table;

namespace {

using J = pv::json::Ordered;

// Absent optionals are written as an explicit null rather than left out, so every key always
// appears.
J text_or_null(const std::optional<std::string>& v) { return v ? J(*v) : J(nullptr); }

// Characters (Unicode scalar values) of UTF-8 text: the bytes that start one.
std::size_t char_count(std::string_view s) {
    // Counts bytes that are not continuation bytes (10xxxxxx): "né" is three bytes and two
    // characters. Ill-formed sequences are counted by their lead-like bytes as they fall.
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// The byte length of the first `chars` characters.
std::size_t prefix_bytes(std::string_view s, std::size_t chars) {
    // Returns the offset of the lead byte of character number `chars`, counted from zero, so the
    // prefix never splits a character: "aéb" with chars 2 gives 3. Text with fewer characters
    // gives its whole size.
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return s.size();
}

// A longer line keeps 59 characters plus the ellipsis, so a title never exceeds 60 characters.
constexpr std::size_t kTitleChars = 60;

}  // namespace

const Table<AssistantTurn>& AssistantTurn::json_table() {
    static const Table<AssistantTurn> t{
        "struct AssistantTurn",
        {
            field<&AssistantTurn::id>("id", Need::defaulted),
            field<&AssistantTurn::question>("question", Need::defaulted),
            field<&AssistantTurn::answer>("answer", Need::defaulted),
            field<&AssistantTurn::failed>("failed", Need::defaulted),
            field<&AssistantTurn::note>("note", Need::optional),
            field<&AssistantTurn::started>("started", Need::optional),
            field<&AssistantTurn::task>("task", Need::optional),
            field<&AssistantTurn::task_problem>("task_problem", Need::optional),
            field<&AssistantTurn::fix>("fix", Need::optional),
            field<&AssistantTurn::via>("via", Need::optional),
            field<&AssistantTurn::images>("images", Need::defaulted),
        }};
    return t;
}

// An Ordered value keeps insertion order, so the keys come out in the order they are set here,
// which is the table's order.
J AssistantTurn::to_json() const {
    J j = J::object();
    j["id"] = id;
    j["question"] = question;
    j["answer"] = answer;
    j["failed"] = failed;
    j["note"] = text_or_null(note);
    j["started"] = text_or_null(started);
    j["task"] = task ? task->to_json() : J(nullptr);
    j["task_problem"] = text_or_null(task_problem);
    // The fix is written as its wire word, the same string fix_to_value gives.
    j["fix"] = fix ? J(std::string(word(*fix))) : J(nullptr);
    j["via"] = text_or_null(via);
    j["images"] = images;
    return j;
}

std::vector<AssistantTurn> AssistantTurn::clone_asked(std::span<const AssistantTurn> turns) {
    std::vector<AssistantTurn> out;
    // Turns with an empty question are dropped; the others are copied whole, including task and
    // images.
    for (const auto& t : turns)
        if (!t.question.empty()) out.push_back(t);
    return out;
}

const Table<Conversation>& Conversation::json_table() {
    static const Table<Conversation> t{"struct Conversation",
                                       {
                                           field<&Conversation::id>("id", Need::defaulted),
                                           field<&Conversation::title>("title", Need::defaulted),
                                           field<&Conversation::updated>("updated", Need::defaulted),
                                           field<&Conversation::turns>("turns", Need::defaulted),
                                       }};
    return t;
}

J Conversation::to_json() const {
    J list = J::array();
    // Turns are written in their stored order, which is the order they were asked.
    for (const auto& t : turns) list.push_back(t.to_json());
    J j = J::object();
    j["id"] = id;
    j["title"] = title;
    j["updated"] = updated;
    j["turns"] = std::move(list);
    return j;
}

std::vector<Conversation> Conversation::collect_valid(const Value& list) {
    return model::collect_valid<Conversation>(&list);
}

std::string conversations_text(std::span<const Conversation> conversations) {
    J list = J::array();
    for (const auto& c : conversations) list.push_back(c.to_json());
    // The compact form leaves out the whitespace between tokens.
    return pv::json::compact(list);
}

const Table<AskTurn>& AskTurn::json_table() {
    static const Table<AskTurn> t{"struct AskTurn",
                                  {
                                      field<&AskTurn::question>("question", Need::defaulted),
                                      field<&AskTurn::answer>("answer", Need::defaulted),
                                      field<&AskTurn::failed>("failed", Need::defaulted),
                                      field<&AskTurn::note>("note", Need::optional),
                                      field<&AskTurn::fix>("fix", Need::optional),
                                      field<&AskTurn::via>("via", Need::optional),
                                  }};
    return t;
}

const Table<PendingTask>& PendingTask::json_table() {
    static const Table<PendingTask> t{"struct PendingTask",
                                      {
                                          field<&PendingTask::id>("id", Need::defaulted),
                                          field<&PendingTask::turn>("turn", Need::defaulted),
                                          field<&PendingTask::prompt>("prompt", Need::defaulted),
                                          field<&PendingTask::kind>("kind", Need::defaulted),
                                          field<&PendingTask::folder>("folder", Need::defaulted),
                                          field<&PendingTask::screenshot>("screenshot", Need::optional),
                                          field<&PendingTask::context>("context", Need::optional),
                                          field<&PendingTask::images>("images", Need::defaulted),
                                      }};
    return t;
}

std::string AskError::display() const {
    // Only these three kinds have fixed text; every other kind, RateLimited and BadRequest
    // included, shows the carried text.
    switch (kind) {
        case Kind::NotSignedIn: return "Sign in to Vesmark to ask.";
        case Kind::Unavailable: return "Vesmark's AI isn't available right now.";
        case Kind::Cancelled: return "Cancelled.";
        default: return text;
    }
}

std::optional<Fix> fix_for_ask_failure(const AskError& error) {
    // Only failures of the user's own provider get a fix, and apply_ask_failure still drops
    // UseVesmark when some answer had already arrived.
    switch (error.kind) {
        case AskError::Kind::KeyRejected: return Fix::EditKey;
        case AskError::Kind::ModelUnavailable: return Fix::OpenSettings;
        case AskError::Kind::ProviderFailed: return Fix::UseVesmark;
        default: return std::nullopt;
    }
}

pv::json::Sorted fix_to_value(Fix fix) { return pv::json::Sorted(std::string(word(fix))); }

std::string title_from_text(std::string_view text) {
    // `line` starts as the whole text, so text without a non-empty line, such as "\n\n", is kept
    // whole, line breaks included.
    std::string_view line = text;
    std::size_t start = 0;
    for (;;) {
        // A CRLF pair leaves an empty piece between CR and LF, which the loop skips like any blank
        // line.
        std::size_t end = text.find_first_of("\r\n", start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? end : end - start);
        if (!piece.empty()) {
            line = piece;
            break;
        }
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    // A 61-character line keeps its first 59 characters plus "…", 60 characters in all.
    if (char_count(line) <= kTitleChars) return std::string(line);
    std::string title(line.substr(0, prefix_bytes(line, kTitleChars - 1)));
    title += "\u2026";
    return title;
}

}  // namespace model
