// Texts of the update check and of usage analytics that come from outside:
// a release's version text (a folder-name part, then a semantic version) and
// analytics.json. A valid version text is one plain path part; a semantic
// version compares equal to itself and its order is antisymmetric; a saved
// state that reads must read back the same from what is written of it.
#include "analytics/saved.h"
#include "fuzz/target.h"
#include "updater/version.h"

namespace fuzz {

std::string desktop_update_texts(std::string_view bytes) {
    if (updater::valid_version_text(bytes)) {
        if (bytes.find('/') != std::string_view::npos || bytes.find('\\') != std::string_view::npos ||
            bytes == "." || bytes == ".." || bytes.size() > 80)
            return "a version text that is not one plain path part";
    }
    std::size_t cut = bytes.find('\n');
    std::string_view first = bytes.substr(0, cut);
    std::string_view second = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
    auto a = updater::parse_semver(first);
    auto b = updater::parse_semver(second);
    if (a && updater::compare_semver(*a, *a) != 0) return "a version unequal to itself";
    if (a && b && updater::compare_semver(*a, *b) != -updater::compare_semver(*b, *a))
        return "an order that is not antisymmetric";
    (void)updater::version_is_newer(first, second);

    auto saved = analytics::read_saved(bytes);
    if (saved.ok()) {
        auto back = analytics::read_saved(analytics::saved_text(*saved));
        if (!back.ok()) return "a written state that does not read: " + back.error().message;
        if (!(*back == *saved)) return "a written state that reads back otherwise";
    }
    return "";
}

}  // namespace fuzz
