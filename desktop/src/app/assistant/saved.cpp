/*
 * Reads the saved conversations file as a JSON array and keeps the entries that
 * Conversation::collect_valid accepts. When anything is lost, the raw bytes are copied beside the
 * file under a name holding the time, and report lines are collected. load_conversations supplies
 * the wall-clock time and writes those lines to standard error. store_conversation keeps the list
 * newest first, with one entry per id, capped at kSavedConversations.
 */
#include "app/assistant/saved.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "common/atomic_write.h"
#include "common/json/reader.h"
#include "common/whole_file.h"

namespace assistant {

LoadedConversations read_conversations(const std::filesystem::path& path, double now_ms) {
    LoadedConversations out;
    auto bytes = pv::read_whole_file(path);
    // A file that can't be read gives an empty result with no line and no copy.
    if (!bytes.ok()) return out;

    std::size_t lost = 0;
    auto parsed = pv::json::parse(*bytes);
    if (!parsed.ok()) {
        out.lines.push_back("Pyrvane: Ask Pyrvane's saved conversations couldn't be read: " +
                            parsed.error().full_text() + "\n");
        // A parse failure or a non-array counts as one lost conversation, whatever the file held.
        lost = 1;
    } else if (!parsed->is_array()) {
        out.lines.push_back(
            "Pyrvane: Ask Pyrvane's saved conversations couldn't be read: the file doesn't hold a list\n");
        lost = 1;
    } else {
        out.conversations = model::Conversation::collect_valid(*parsed);
        // Example: 10 items with 8 valid gives 2 lost.
        lost = parsed->items().size() - out.conversations.size();
    }
    if (lost == 0) return out;

    // The time is floored to whole milliseconds, and zero or a negative time becomes 0 in the
    // name.
    const auto ms = static_cast<long long>(now_ms > 0 ? std::floor(now_ms) : 0);
    const auto copy = path.parent_path() / ("ask-pyrvane-unreadable-" + std::to_string(ms) + ".json");
    // The copy holds the exact bytes read, in private file mode; if writing it fails, only the
    // error is reported.
    auto kept = pv::write_file_atomic(copy, *bytes, pv::FileMode::private_file);
    if (kept.ok()) {
        out.lines.push_back("Pyrvane: " + std::to_string(lost) +
                            " saved conversation(s) couldn't be read; the file is kept as " + copy.string() +
                            "\n");
    } else {
        out.lines.push_back(
            "Pyrvane: couldn't keep a copy of the saved conversations: " + kept.error().full_text() + "\n");
    }
    return out;
}

std::vector<model::Conversation> load_conversations(const std::filesystem::path& path) {
    const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    const double now_ms =
        static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(since_epoch).count());
    LoadedConversations loaded = read_conversations(path, now_ms);
    for (const auto& line : loaded.lines) std::fputs(line.c_str(), stderr);
    return std::move(loaded.conversations);
}

void store_conversation(std::vector<model::Conversation>& list, model::Conversation conversation) {
    // Erasing before the insert moves a saved conversation to the front instead of duplicating it.
    // The resize drops the oldest entries at the end, e.g. 51 becomes 50.
    std::erase_if(list, [&](const model::Conversation& c) { return c.id == conversation.id; });
    list.insert(list.begin(), std::move(conversation));
    if (list.size() > kSavedConversations) list.resize(kSavedConversations);
}

}  // namespace assistant
