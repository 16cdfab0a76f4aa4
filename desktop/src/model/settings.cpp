/*
 * Holds the settings field table, which the live reader and the text reader share, and the text
 * reader itself.
 */
#include "model/settings.h"

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<Settings>& Settings::json_table() {
    // Every key is defaulted, so {} reads as the member initialisers: for example, whisper is
    // "whisper-cli" and speech_language is "auto".
    static const Table<Settings> t{"struct Settings",
                                   {
                                       field<&Settings::notifications>("notifications", Need::defaulted),
                                       field<&Settings::notify_finished>("notify_finished", Need::defaulted),
                                       field<&Settings::check_updates>("check_updates", Need::defaulted),
                                       field<&Settings::welcome_seen>("welcome_seen", Need::defaulted),
                                       field<&Settings::terminal>("terminal", Need::defaulted),
                                       field<&Settings::toolkit>("toolkit", Need::defaulted),
                                       field<&Settings::bus>("bus", Need::defaulted),
                                       field<&Settings::whisper>("whisper", Need::defaulted),
                                       field<&Settings::whisper_model>("whisper_model", Need::defaulted),
                                       field<&Settings::speech_language>("speech_language", Need::defaulted),
                                   }};
    return t;
}

// Reads under the text rules, so a repeated known key fails with its line and column. Over a
// parsed tree, deserialize_value instead takes the last value.
Result<Settings> Settings::from_text(std::string_view text) { return read_text<Settings>(text); }

}  // namespace model
