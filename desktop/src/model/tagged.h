// Enums with data, internally tagged: the value is an object in which one key
// (the tag, such as "state") names the variant and the other keys are that
// variant's fields, or an array of the tag followed by the fields in order.
//
// Reading takes two steps. First the tag is found: from JSON text it is read
// as soon as it is met (an unknown tag, or one that is not a string, fails at
// once) and every other member or element is kept whole, in order and with
// repeats; from a value tree the tree is searched the same way. Then the
// variant's fields are read from what was kept, by the variant's field table.
// A fault in the kept content is reported after the whole enclosing value.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <vector>

#include "common/json/fields.h"
#include "model/read_rules.h"

namespace model {

// How one tagged enum is written: the name its errors expect, its tag key and
// its words in declaration order.
struct TaggedForm {
    std::string_view expecting;  // "internally tagged enum KeyStatus"
    std::string_view tag;        // the tag key: "state" or "kind"
    std::span<const std::string_view> words;
};

// A tagged value once its tag has been read.
struct TaggedContent {
    std::size_t variant = 0;             // the tag's place in the form's word list
    bool array = false;                  // the array form
    std::vector<pv::json::Member> rest;  // object form: the other members, in order
    std::vector<Value> items;            // array form: the elements after the tag
    // Text only: the text and the offset just past the whole value, where a
    // fault of the kept content is placed (worked out only on failure).
    std::string_view text;
    std::size_t end = 0;
};

// From JSON text at the reader's position.
Result<TaggedContent> pull_tagged(pv::json::Pull& p, const TaggedForm& form);
// From a value tree.
Result<TaggedContent> tagged_from_value(const Value& v, const TaggedForm& form,
                                        const pv::json::ReadOptions& o);

// A variant without fields: the object form ignores the other members; the
// array form fails on any element after the tag.
Status read_unit_variant(const TaggedContent& c, const pv::json::ReadOptions& o);

// A variant with fields, read into `record` by the fields of `t` (every field
// required; the array form must hold exactly the fields).
Status read_variant_fields(const TaggedContent& c, std::string_view name,
                           std::span<const pv::json::FieldRule> fields, void* record,
                           const pv::json::ReadOptions& o);

// The options for reading kept content: the text rules without positions
// (the position is added after the enclosing value) and with exact arrays.
pv::json::ReadOptions content_rules(const pv::json::ReadOptions& o);

// Adds the end of the enclosing value to a failure of its kept content.
Error placed_after(Error e, const TaggedContent& c, const pv::json::ReadOptions& o);

}  // namespace model
