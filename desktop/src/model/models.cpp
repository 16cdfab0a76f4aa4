/*
 * Provides the JSON tables for model options and per-kind model lists, the picker's search test,
 * and an ICU-based UTF-8 lower-casing. The search test applies that lower-casing to each option's
 * id and label. The lower-casing returns its input unchanged whenever ICU reports an error.
 */
#include "model/models.h"

#include <unicode/ucasemap.h>

#include <memory>

namespace model {

using pv::json::field;
using pv::json::Table;

const Table<ModelOption>& ModelOption::json_table() {
    static const Table<ModelOption> t{"struct ModelOption",
                                      {
                                          field<&ModelOption::id>("id", Need::defaulted),
                                          field<&ModelOption::label>("label", Need::defaulted),
                                          field<&ModelOption::group>("group", Need::optional),
                                      }};
    return t;
}

bool ModelOption::matches_query(std::string_view query) const {
    if (query.empty()) return true;
    // The query itself is not lower-cased here, so an upper-case query only matches ids or labels
    // whose lower-cased form contains it.
    return unicode_lower(id).find(query) != std::string::npos ||
           unicode_lower(label).find(query) != std::string::npos;
}

const Table<ModelList>& ModelList::json_table() {
    static const Table<ModelList> t{"struct ModelList",
                                    {
                                        field<&ModelList::choosable>("choosable", Need::defaulted),
                                        field<&ModelList::models>("models", Need::defaulted),
                                        field<&ModelList::error>("error", Need::optional),
                                    }};
    return t;
}

std::string unicode_lower(std::string_view text) {
    // Empty input returns before any ICU case map is opened.
    if (text.empty()) return {};
    UErrorCode status = U_ZERO_ERROR;
    // The empty locale string selects the root locale; the unique_ptr closes the map on every
    // return path below.
    std::unique_ptr<UCaseMap, decltype(&ucasemap_close)> map(ucasemap_open("", 0, &status), &ucasemap_close);
    if (U_FAILURE(status)) return std::string(text);
    const auto length = static_cast<int32_t>(text.size());
    // Lower-casing rarely changes the length much; a second pass gets the exact size.
    std::string out(text.size() + 16, '\0');
    int32_t n = ucasemap_utf8ToLower(map.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                                     length, &status);
    // On overflow, n holds the exact byte length needed, so the buffer is resized to n and the
    // conversion is run again.
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        status = U_ZERO_ERROR;
        out.assign(static_cast<std::size_t>(n), '\0');
        n = ucasemap_utf8ToLower(map.get(), out.data(), n, text.data(), length, &status);
    }
    // The not-terminated warning means the output exactly filled the buffer with no room for a
    // NUL; n is still the right length.
    if (U_FAILURE(status) && status != U_STRING_NOT_TERMINATED_WARNING) return std::string(text);
    // Trims the zero padding down to the n bytes written.
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace model
