/*
 * Resolves npm's global prefix without running npm. npm_global_prefix takes the raw value from the
 * environment variable, or else from npmrc_prefix_line over the user's npmrc (read up to
 * kNpmrcLimit bytes). It then expands ${NAME} references, maps a leading "~" to the home folder
 * and accepts only an absolute result. Every failure along the way gives none rather than an
 * error.
 */
#include "platform/npm_prefix.h"

#include <string>

#include "common/whole_file.h"

namespace platform {

namespace fs = std::filesystem;

namespace {

// Bytes of an npmrc read; user config files are a few lines.
constexpr std::size_t kNpmrcLimit = 256 * 1024;

std::string_view trimmed(std::string_view s) {
    const char* ws = " \t\r\n\f\v";
    std::size_t b = s.find_first_not_of(ws);
    if (b == std::string_view::npos) return {};
    std::size_t e = s.find_last_not_of(ws);
    return s.substr(b, e - b + 1);
}

// A variable npm reads in either letter case; the lower one first.
const char* npm_var(const pv::EnvLookup& env, const char* lower, const char* upper) {
    const char* v = env(lower);
    // An empty lower-case value counts as unset, so the upper-case one is tried; an empty result
    // from either gives nullptr.
    if (v == nullptr || *v == '\0') v = env(upper);
    return v != nullptr && *v != '\0' ? v : nullptr;
}

// ${NAME} replaced by the variable's value; none when one is unset.
std::optional<std::string> expand_refs(std::string_view text, const pv::EnvLookup& env) {
    std::string out;
    std::size_t at = 0;
    while (at < text.size()) {
        // An unclosed "${" ends the scan, and the rest is copied as written. "${}" counts as an
        // unset name and fails the whole expansion. "${HOME}/npm" with HOME=/h gives "/h/npm".
        std::size_t open = text.find("${", at);
        if (open == std::string_view::npos) break;
        std::size_t close = text.find('}', open + 2);
        if (close == std::string_view::npos) break;
        out.append(text.substr(at, open - at));
        std::string name(text.substr(open + 2, close - open - 2));
        const char* value = name.empty() ? nullptr : env(name.c_str());
        if (value == nullptr) return std::nullopt;
        out += value;
        at = close + 1;
    }
    out.append(text.substr(at));
    return out;
}

std::optional<std::string> read_limited(const fs::path& file) {
    auto bytes = pv::read_file_start(file, kNpmrcLimit);
    if (!bytes.ok()) return std::nullopt;
    return std::move(bytes).value();
}

}  // namespace

std::optional<std::string> npmrc_prefix_line(std::string_view npmrc) {
    std::optional<std::string> found;
    bool top_level = true;  // before the first [section]
    // Each later top-level prefix line overwrites found, so the last one wins. Once a [section]
    // line appears, no later key counts, even prefix.
    while (!npmrc.empty()) {
        std::size_t nl = npmrc.find('\n');
        std::string_view line = trimmed(npmrc.substr(0, nl));
        npmrc = nl == std::string_view::npos ? std::string_view() : npmrc.substr(nl + 1);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line[0] == '[') {
            top_level = false;
            continue;
        }
        std::size_t eq = line.find('=');
        if (!top_level || eq == std::string_view::npos) continue;
        if (trimmed(line.substr(0, eq)) != "prefix") continue;
        std::string_view value = trimmed(line.substr(eq + 1));
        // Only a matching pair of quotes is stripped: 'x' gives x, while 'x stays as written.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        found = std::string(value);
    }
    return found;
}

std::optional<fs::path> npm_global_prefix(const pv::EnvLookup& env, const fs::path& home) {
    std::optional<std::string> raw;
    if (const char* v = npm_var(env, "npm_config_prefix", "NPM_CONFIG_PREFIX")) {
        raw = v;
    } else {
        fs::path npmrc = home / ".npmrc";
        const char* user_config = npm_var(env, "npm_config_userconfig", "NPM_CONFIG_USERCONFIG");
        // A relative user-config value is ignored, and <home>/.npmrc is read instead.
        if (user_config != nullptr && user_config[0] == '/') npmrc = user_config;
        std::optional<std::string> text = read_limited(npmrc);
        if (!text) return std::nullopt;
        raw = npmrc_prefix_line(*text);
    }
    if (!raw) return std::nullopt;
    std::optional<std::string> value = expand_refs(*raw, env);
    if (!value || value->empty()) return std::nullopt;
    // Only "~" alone or "~/..." expands; "~user/x" stays as written and then fails the absolute
    // check.
    fs::path prefix = *value == "~"              ? home
                      : value->starts_with("~/") ? home / value->substr(2)
                                                 : fs::path(*value);
    if (!prefix.is_absolute()) return std::nullopt;
    return prefix;
}

}  // namespace platform
