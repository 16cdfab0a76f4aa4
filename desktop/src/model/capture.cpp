/*
 * Reads a Capture tagged by "state", either from a parsed Value or from a Pull stream. Both entry
 * points first split the input into a variant index and its content with the shared kCaptureSpec.
 * capture_from then maps that index to Capture::State and reads Ready's path or Failed's message
 * through their tables. The other three states must carry no content.
 */
#include "model/capture.h"

#include "model/tagged.h"

namespace model {

using pv::json::custom;
using pv::json::field;
using pv::json::Table;

namespace {

// A file path: a string, whose type error expects "path string".
Status read_path(const Value& v, Capture& out, const pv::json::ReadOptions& o) {
    // Anything but a string fails, and the type error names "path string".
    if (!v.is_string()) return pv::json::invalid_type(v, "path string", o);
    out.path = v.as_string();
    return {};
}

const TaggedForm kCaptureSpec{"internally tagged enum Capture", "state", kCaptureWords};

Status capture_from(const TaggedContent& c, Capture& out, const pv::json::ReadOptions& o) {
    // Everything is read into a fresh Capture, which replaces out only on success, so a failed
    // read leaves out unchanged.
    Capture fresh;
    // The index is a position in kCaptureWords, whose order matches the enum's: "ready" gives 2,
    // which is Ready.
    fresh.state = static_cast<Capture::State>(c.variant);
    Status st;
    if (fresh.state == Capture::State::Ready) {
        const auto& t = Capture::ready_table();
        st = read_variant_fields(c, t.name, t.fields, &fresh, o);
    } else if (fresh.state == Capture::State::Failed) {
        const auto& t = Capture::failed_table();
        st = read_variant_fields(c, t.name, t.fields, &fresh, o);
    } else {
        st = read_unit_variant(c, o);
    }
    if (!st.ok()) return st;
    out = std::move(fresh);
    return {};
}

}  // namespace

const Table<Capture>& Capture::ready_table() {
    // Path goes through read_path instead of a plain field so that its type error names "path
    // string".
    static const Table<Capture> t{"struct variant Capture::Ready", {custom<Capture, read_path>("path")}};
    return t;
}

const Table<Capture>& Capture::failed_table() {
    static const Table<Capture> t{"struct variant Capture::Failed", {field<&Capture::message>("message")}};
    return t;
}

}  // namespace model

namespace pv::json {

Status TypeRule<model::Capture>::read(const Value& v, model::Capture& out, const ReadOptions& o) {
    auto c = model::tagged_from_value(v, model::kCaptureSpec, o);
    // A failed tag split is returned as is, and out is never touched.
    if (!c.ok()) return std::move(c).error();
    return model::capture_from(*c, out, o);
}

Status TextRule<model::Capture>::read(Pull& p, model::Capture& out, const ReadOptions& o) {
    auto c = model::pull_tagged(p, model::kCaptureSpec);
    if (!c.ok()) return std::move(c).error();
    return model::capture_from(*c, out, o);
}

}  // namespace pv::json
