/*
 * Finds the tag of an internally tagged enum, from JSON text or from a value tree, and keeps the
 * rest of the value for a second step that reads the variant's fields. Both finders fill a
 * TaggedContent with the variant's index, the object's other members or the array's elements after
 * the tag, and, from text only, where the value ended. read_unit_variant and read_variant_fields
 * then check that content with positions off, and placed_after puts any failure just past the
 * enclosing value.
 */
#include "model/tagged.h"

#include "common/json/reader.h"

namespace model {

using pv::json::Member;
using pv::json::Pull;

namespace {

std::string unknown_tag(std::string_view word, const TaggedForm& form) {
    return pv::json::unknown_variant_text(word, form.words);
}

// The tag's value: a string naming one of the words.
Result<std::size_t> pull_tag(Pull& p, const TaggedForm& form) {
    // The tag must be a JSON string; any other type fails as an invalid type.
    if (p.peek_ws() != '"') return p.invalid_type("variant identifier");
    std::string word;
    if (auto st = p.read_string(word); !st.ok()) return std::move(st).error();
    int i = pv::json::find_word(word, form.words);
    // An unknown word fails at the tag itself, before the rest of the value is read.
    if (i < 0) return p.fail(unknown_tag(word, form));
    return static_cast<std::size_t>(i);
}

}  // namespace

Result<TaggedContent> pull_tagged(Pull& p, const TaggedForm& form) {
    TaggedContent c;
    int first_byte = p.peek_ws();
    // Object form: the tag is resolved where it is met and every other member is kept whole in
    // `rest`, in order and with repeats, whatever its place relative to the tag.
    if (first_byte == '{') {
        if (auto st = p.enter(); !st.ok()) return std::move(st).error();
        // Steps past the opening brace; enter and leave bracket the object.
        p.bump();
        bool have_tag = false;
        bool first = true;
        std::string key;
        for (;;) {
            auto more = p.next_key(first, key);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            if (key == form.tag) {
                // A second tag key fails even when it names the same word.
                if (have_tag) return p.fail("duplicate field `" + key + "`");
                if (auto st = p.colon(); !st.ok()) return std::move(st).error();
                auto v = pull_tag(p, form);
                if (!v.ok()) return std::move(v).error();
                c.variant = *v;
                have_tag = true;
                continue;
            }
            if (auto st = p.colon(); !st.ok()) return std::move(st).error();
            Member m;
            m.key = key;
            // Kept members are read as plain value trees, not yet checked against the variant, so
            // a bad field surfaces only in the second step.
            if (auto st = p.read_tree(m.value); !st.ok()) return std::move(st).error();
            c.rest.push_back(std::move(m));
        }
        p.bump();
        p.leave();
        // A missing tag is known only once the whole object is read, so this error is reported
        // there.
        if (!have_tag) return p.fail("missing field `" + std::string(form.tag) + "`");
        // Kept for placed_after: an error later found in `rest` is placed just past this value.
        c.text = p.text();
        c.end = p.offset();
        return c;
    }
    // Array form: the first element is the tag, so ["appFailed", "why"] gives index 3 and items
    // ["why"]; an empty array fails as a missing tag.
    if (first_byte == '[') {
        if (auto st = p.enter(); !st.ok()) return std::move(st).error();
        p.bump();
        c.array = true;
        bool first = true;
        auto more = p.next_element(first);
        if (!more.ok()) return std::move(more).error();
        if (!*more) return p.fail("missing field `" + std::string(form.tag) + "`");
        auto v = pull_tag(p, form);
        if (!v.ok()) return std::move(v).error();
        c.variant = *v;
        for (;;) {
            more = p.next_element(first);
            if (!more.ok()) return std::move(more).error();
            if (!*more) break;
            Value item;
            if (auto st = p.read_tree(item); !st.ok()) return std::move(st).error();
            c.items.push_back(std::move(item));
        }
        if (auto st = p.end_array(); !st.ok()) return std::move(st).error();
        p.leave();
        c.text = p.text();
        c.end = p.offset();
        return c;
    }
    // Neither an object nor an array: the error names the form's `expecting` text.
    return p.invalid_type(form.expecting);
}

// The same two forms from a value tree; no text is kept, so placed_after returns these errors
// unchanged.
Result<TaggedContent> tagged_from_value(const Value& v, const TaggedForm& form,
                                        const pv::json::ReadOptions& o) {
    TaggedContent c;
    // Shared by both forms: a non-string tag is an invalid type, an unknown word is located at the
    // tag value.
    auto tag_of = [&](const Value& t) -> Result<std::size_t> {
        if (!t.is_string()) return pv::json::invalid_type(t, "variant identifier", o);
        int i = pv::json::find_word(t.as_string(), form.words);
        if (i < 0) return pv::json::located(unknown_tag(t.as_string(), form), t.pos(), o);
        return static_cast<std::size_t>(i);
    };
    if (v.is_object()) {
        bool have_tag = false;
        for (const auto& m : v.members()) {
            if (m.key != form.tag) {
                // Members are copied into `rest` in tree order, duplicates included.
                c.rest.push_back(m);
                continue;
            }
            if (have_tag) return pv::json::duplicate_field(m.key, m.key_pos, o);
            auto t = tag_of(m.value);
            if (!t.ok()) return std::move(t).error();
            c.variant = *t;
            have_tag = true;
        }
        if (!have_tag) return pv::json::missing_field(form.tag, v.pos(), o);
        return c;
    }
    if (v.is_array()) {
        c.array = true;
        // An empty array has no tag and reports a missing field at the array's position.
        if (v.items().empty()) return pv::json::missing_field(form.tag, v.pos(), o);
        auto t = tag_of(v.items()[0]);
        if (!t.ok()) return std::move(t).error();
        c.variant = *t;
        c.items.assign(v.items().begin() + 1, v.items().end());
        return c;
    }
    return pv::json::invalid_type(v, form.expecting, o);
}

// Positions are turned off because kept content is no longer read from its place in the text, and
// lenient_arrays off makes arrays read exactly.
pv::json::ReadOptions content_rules(const pv::json::ReadOptions& o) {
    pv::json::ReadOptions c = o;
    c.positions = false;
    c.lenient_arrays = false;
    return c;
}

Error placed_after(Error e, const TaggedContent& c, const pv::json::ReadOptions& o) {
    // Without positions, or after a value-tree read where `text` is empty, the error is returned
    // as it is.
    if (!o.positions || c.text.empty()) return e;
    return Pull::at(std::move(e.message), Pull::position_after(c.text, c.end));
}

Status read_unit_variant(const TaggedContent& c, const pv::json::ReadOptions& o) {
    // Only the array form can fail: ["idle", 1] gives "invalid length 1, expected 0 elements in
    // sequence"; extra members of the object form are ignored.
    if (c.array && !c.items.empty())
        return placed_after(
            Error("invalid length " + std::to_string(c.items.size()) + ", expected 0 elements in sequence"),
            c, o);
    return {};
}

Status read_variant_fields(const TaggedContent& c, std::string_view name,
                           std::span<const pv::json::FieldRule> fields, void* record,
                           const pv::json::ReadOptions& o) {
    const auto co = content_rules(o);
    // The array form reads `items` as the fields in table order, the object form reads `rest` by
    // key; either failure is then placed after the value.
    Status st = c.array ? pv::json::read_elements(c.items, name, fields, true, record, co)
                        : pv::json::read_members(c.rest, name, fields, record, co);
    if (!st.ok()) return placed_after(std::move(st).error(), c, o);
    return {};
}

}  // namespace model
