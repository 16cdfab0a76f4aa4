/*
 * Writes and reads the JSON forms of Route, HostApp and TmuxPane. Writing goes through one build
 * template per type, made for Ordered (serialize) and for Sorted (to_value). For a route,
 * std::visit sends the held alternative to its put_keys overload after the `via` word. Reading a
 * route first finds the single `via` member and maps it to an alternative index with read_word
 * over kRouteWords. read_variant then walks the alternatives at compile time until it reaches that
 * index, and reads the object's members through that alternative's table.
 */
#include "model/route.h"

#include <type_traits>

namespace model {

using pv::json::field;
using pv::json::Need;
using pv::json::Ordered;
using pv::json::Sorted;
using pv::json::Table;
using pv::json::Value;

// Ties the word list to the variant: an alternative without its word, or a word without its
// alternative, stops the build. via_word and from_value both index one by the other.
static_assert(kRouteWords.size() == std::variant_size_v<decltype(Route::via)>);

// ---------------------------------------------------------------------------
// Variant tables

const Table<Route::Vesmark>& Route::Vesmark::json_table() {
    // Tables of the route variants, one per alternative, each built once on first use.
    static const Table<Vesmark> t{
        "struct variant Route::Vesmark",
        {field<&Vesmark::canvas_id>("canvasId"), field<&Vesmark::node_id>("nodeId")}};
    return t;
}
const Table<Route::Tmux>& Route::Tmux::json_table() {
    // Unit variants have no keys, so reading them needs nothing but the tag.
    static const Table<Tmux> t{"unit variant Route::Tmux", {}};
    return t;
}
const Table<Route::Cmux>& Route::Cmux::json_table() {
    static const Table<Cmux> t{"struct variant Route::Cmux",
                               {field<&Cmux::workspace>("workspace"), field<&Cmux::surface>("surface")}};
    return t;
}
const Table<Route::Terminal>& Route::Terminal::json_table() {
    static const Table<Terminal> t{"struct variant Route::Terminal", {field<&Terminal::tty>("tty")}};
    return t;
}
const Table<Route::Iterm>& Route::Iterm::json_table() {
    static const Table<Iterm> t{"struct variant Route::Iterm", {field<&Iterm::tty>("tty")}};
    return t;
}
const Table<Route::Pty>& Route::Pty::json_table() {
    static const Table<Pty> t{"struct variant Route::Pty", {field<&Pty::session>("session")}};
    return t;
}
const Table<Route::Console>& Route::Console::json_table() {
    static const Table<Console> t{"struct variant Route::Console", {field<&Console::host>("host")}};
    return t;
}
const Table<Route::None>& Route::None::json_table() {
    static const Table<None> t{"unit variant Route::None", {}};
    return t;
}

// ---------------------------------------------------------------------------
// Writing

namespace {

// One put_keys overload per alternative; the unit variants write nothing beyond `via`.
template <class J>
void put_keys(J&, const Route::Tmux&) {}
template <class J>
void put_keys(J&, const Route::None&) {}
template <class J>
void put_keys(J& j, const Route::Vesmark& r) {
    j["canvasId"] = r.canvas_id;
    j["nodeId"] = r.node_id;
}
template <class J>
void put_keys(J& j, const Route::Cmux& r) {
    j["workspace"] = r.workspace;
    j["surface"] = r.surface;
}
template <class J>
void put_keys(J& j, const Route::Terminal& r) {
    j["tty"] = r.tty;
}
template <class J>
void put_keys(J& j, const Route::Iterm& r) {
    j["tty"] = r.tty;
}
template <class J>
void put_keys(J& j, const Route::Pty& r) {
    j["session"] = r.session;
}
template <class J>
void put_keys(J& j, const Route::Console& r) {
    j["host"] = r.host;
}

template <class J>
J build(const Route& r) {
    J j = J::object();
    // `via` goes in before the variant's keys, which keeps it first in the Ordered form; Pty{"s1"}
    // gives {"via":"pty","session":"s1"}.
    j["via"] = std::string(r.via_word());
    std::visit([&j](const auto& alt) { put_keys(j, alt); }, r.via);
    return j;
}

template <class J>
J build(const HostApp& h) {
    J j = J::object();
    j["app"] = h.app;
    j["pid"] = h.pid;
    j["bundlePath"] = h.bundle_path;
    // canvas and node are written only when set; an absent one leaves no key, not null.
    if (h.canvas) j["canvas"] = *h.canvas;
    if (h.node) j["node"] = *h.node;
    return j;
}

template <class J>
J build(const TmuxPane& p) {
    J j = J::object();
    // Unlike HostApp's optionals, an unknown socket is still written, as null.
    j["socket"] = p.socket ? J(*p.socket) : J(nullptr);
    j["target"] = p.target;
    j["paneId"] = p.pane_id;
    return j;
}

// Reads the members of the variant at `index` (the tag among them is skipped
// as a key the variant does not know).
template <std::size_t I = 0>
pv::Status read_variant(std::size_t index, const Value& v, Route& out, const pv::json::ReadOptions& o) {
    using Alt = std::variant_alternative_t<I, decltype(Route::via)>;
    if (index == I) {
        const auto& t = Alt::json_table();
        Alt alt{};
        auto st = pv::json::read_members(v.members(), t.name, t.fields, &alt, o);
        if (!st.ok()) return st;
        out.via = std::move(alt);
        return {};
    }
    if constexpr (I + 1 < std::variant_size_v<decltype(Route::via)>) {
        return read_variant<I + 1>(index, v, out, o);
    } else {
        // Reached only when index matches no alternative of the variant.
        return pv::Error("unknown route variant");
    }
}

}  // namespace

// via.index() counts alternatives in declaration order, which kRouteWords follows.
std::string_view Route::via_word() const { return kRouteWords[via.index()]; }

Ordered Route::serialize() const { return build<Ordered>(*this); }
Sorted Route::to_value() const { return build<Sorted>(*this); }

// Only an object is accepted; unlike AgentAnswer, a route has no array form.
pv::Result<Route> Route::from_value(const Value& v, const pv::json::ReadOptions& o) {
    if (!v.is_object()) return pv::json::invalid_type(v, "internally tagged enum Route", o);
    const Value* tag = nullptr;
    for (const auto& m : v.members()) {
        if (m.key != "via") continue;
        // A second `via` is an error even when it repeats the same word.
        if (tag) return pv::json::duplicate_field("via");
        tag = &m.value;
    }
    if (!tag) return pv::json::missing_field("via");
    // Maps the tag to its position in kRouteWords; on failure that error is returned as it is.
    auto index = pv::json::read_word(*tag, kRouteWords, o);
    if (!index.ok()) return std::move(index).error();
    Route out;
    // The whole object, tag included, is handed to the chosen alternative's table.
    auto st = read_variant(*index, v, out, o);
    if (!st.ok()) return std::move(st).error();
    return out;
}

Ordered HostApp::serialize() const { return build<Ordered>(*this); }
Sorted HostApp::to_value() const { return build<Sorted>(*this); }

Ordered TmuxPane::serialize() const { return build<Ordered>(*this); }
Sorted TmuxPane::to_value() const { return build<Sorted>(*this); }

}  // namespace model
