/*
 * Loads Settings from settings.json and rewrites the speech keys in it. Loading gives the defaults
 * when the file cannot be stat'ed, and otherwise reads at most kMaxSettingsFileBytes, checks that
 * the text is UTF-8 and hands it to from_text. The speech edit reads the file, changes only three
 * keys and writes the whole object back with write_atomic.
 */
#include "os/settings_file.h"

#include <sys/stat.h>

#include <cerrno>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/whole_file.h"
#include "model/settings.h"
#include "os/folders.h"
#include "os/write_atomic.h"

namespace fs = std::filesystem;

// The size limit of settings.json.
constexpr std::uint64_t kMaxSettingsFileBytes = 16 * 1024 * 1024;

namespace model {

Result<Settings> Settings::load() { return load(os::settings_file()); }

Result<Settings> Settings::load(const fs::path& file) {
    struct stat st {};
    // Any stat failure gives the defaults instead of an error, whether the file is missing or
    // cannot be reached.
    if (::stat(file.c_str(), &st) != 0) return default_settings();
    auto text = pv::read_whole_file(file, kMaxSettingsFileBytes);
    if (!text.ok()) return std::move(text).error();
    // The UTF-8 check comes before from_text, and the error names the file's full path.
    if (!pv::json::valid_utf8(*text)) return pv::Error("\"" + file.string() + "\" is not UTF-8 text");
    return from_text(*text);
}

}  // namespace model

namespace os {

pv::Status set_speech_settings(const fs::path& file, std::string_view whisper,
                               std::string_view whisper_model) {
    // A missing file (ENOENT) leaves "{}" as the text, so the edit creates a settings object from
    // nothing. Any other read failure returns before anything is written.
    std::string text = "{}";
    auto read = pv::read_whole_file(file, kMaxSettingsFileBytes);
    if (read.ok()) {
        text = std::move(*read);
    } else if (read.error().sys_errno != ENOENT) {
        return std::move(read).error().context("couldn't read Pyrvane's settings");
    }
    auto parsed = pv::json::parse(text);
    if (!parsed.ok()) return std::move(parsed).error().context("Pyrvane's settings.json isn't valid JSON");
    if (!parsed->is_object()) return pv::Error("Pyrvane's settings.json isn't a JSON object");

    // The sorted form makes pretty() write the keys in byte order, whatever order they had in the
    // file.
    pv::json::Sorted settings = pv::json::to_sorted(*parsed);
    settings["whisper"] = std::string(whisper);
    settings["whisper_model"] = std::string(whisper_model);
    // A value of "" or 5, or no key at all, becomes "auto". A non-empty string such as "de" is
    // kept.
    auto lang = settings.find("speech_language");
    if (lang == settings.end() || !lang->is_string() || lang->get_ref<const std::string&>().empty())
        settings["speech_language"] = "auto";

    // Every earlier failure returns before this point, so the file is only replaced once the new
    // text is complete.
    auto written = write_atomic(file, pv::json::pretty(settings));
    if (!written.ok()) return std::move(written).error().context("couldn't save Pyrvane's settings");
    return pv::ok();
}

pv::Status set_speech_settings(std::string_view whisper, std::string_view whisper_model) {
    return set_speech_settings(settings_file(), whisper, whisper_model);
}

}  // namespace os
