/*
 * Builds the JSON tool descriptors that tools/list returns, from small local helpers: words turns
 * C strings into a JSON array, object_schema wraps named property schemas and the required names
 * into an object schema, choice makes a string enum, list_of makes a capped array, and tool joins
 * a name, description and schema into one descriptor. tool_list chains these for each tool in a
 * fixed order. schema_property and input_schema are public and are used by the helpers too.
 */
#include "cards/mcp/tool_catalogue.h"

#include <initializer_list>
#include <string>
#include <utility>

namespace cards::mcp {

using pv::json::Sorted;

namespace {

using Props = std::initializer_list<std::pair<const char*, Sorted>>;

// Keeps the given order; an empty list gives [], not null.
Sorted words(std::initializer_list<const char*> list) {
    Sorted out = Sorted::array();
    for (const char* w : list) out.push_back(w);
    return out;
}

// A later property with the same name overwrites an earlier one, and required names are not
// checked against the properties. For example object_schema({"id"}, {{"id", p}}) gives
// {"properties":{"id":p},"required":["id"],"type":"object"}.
Sorted object_schema(std::initializer_list<const char*> required, Props props) {
    Sorted properties = Sorted::object();
    for (const auto& [name, schema] : props) properties[name] = schema;
    return Sorted{{"properties", std::move(properties)}, {"required", words(required)}, {"type", "object"}};
}

// For example choice({"done", "partial", "failed"}) gives
// {"enum":["done","partial","failed"],"type":"string"}, so only those three strings are valid.
Sorted choice(std::initializer_list<const char*> list) {
    return Sorted{{"enum", words(list)}, {"type", "string"}};
}

// The description is added only when one is given, so the set_steps list has none while the
// ask_person options list has one.
Sorted list_of(int max_items, Sorted items, const char* description = nullptr) {
    Sorted out{{"items", std::move(items)}, {"maxItems", max_items}, {"type", "array"}};
    if (description != nullptr) out["description"] = description;
    return out;
}

// The schema passes through input_schema, so an empty or non-object schema would become {}. Every
// schema built in this file comes from object_schema and so has members.
Sorted tool(const char* name, const char* description, const Sorted& schema) {
    return Sorted{{"description", description}, {"inputSchema", input_schema(schema)}, {"name", name}};
}

}  // namespace

// The view is copied into a std::string, because the JSON value must own its text and the view
// need not end in a null.
Sorted schema_property(std::string_view description) {
    return Sorted{{"description", std::string(description)}, {"type", "string"}};
}

// A null, an array or {} all give an empty object, so a descriptor's "inputSchema" is always an
// object.
Sorted input_schema(const Sorted& value) {
    if (value.is_object() && !value.empty()) return value;
    return Sorted::object();
}

// The push_back order below is the order the agent sees. Nothing is cached, so each call builds
// all nine descriptors again.
Sorted tool_list() {
    // This is the item schema for both hand_off's instructions and show_result's files. Unlike the
    // options items, it has no length cap.
    const Sorted text_item{{"type", "string"}};
    Sorted tools = Sorted::array();
    tools.push_back(tool("show_me",
                         "Offer to point out the next control for the person. They choose Show me and do the "
                         "step; never request secret text.",
                         object_schema({"question"}, {{"question", schema_property("What to show on this "
                                                                                   "computer, at most 200 "
                                                                                   "characters.")}})));
    tools.push_back(tool(
        "suggest_routine",
        "Suggest a local routine draft. The person must review the context, choose a schedule "
        "and confirm; this never creates unattended work.",
        object_schema({"name", "prompt"}, {{"name", schema_property("Short routine name.")},
                                           {"prompt", schema_property("The complete task for each run; never "
                                                                      "include secrets.")}})));
    // Only "question" is required. Options are capped at 6 items of at most 80 characters each,
    // and the description tells the agent it may answer in free text beyond them.
    tools.push_back(tool(
        "ask_person",
        "Ask the person a question and wait for their answer (up to 25 minutes). Use it for decisions only "
        "they "
        "can make, instead of asking in your reply. Give options when there are clear choices; they can also "
        "answer in their own words.",
        object_schema(
            {"question"},
            {{"question", schema_property("The question, in one or two plain sentences.")},
             {"details", schema_property("What they need to know to decide: the exact command, amount, "
                                         "recipient or file.")},
             {"options", list_of(6, Sorted{{"maxLength", 80}, {"type", "string"}},
                                 "Short choices, if there are any.")}})));
    // Both "step" and "reason" are required, and "reason" must be one of five fixed words;
    // "instructions" is limited to 3 items.
    tools.push_back(
        tool("hand_off",
             "Hand a step to the person when only they can do it, and wait until they've done it or say they "
             "can't "
             "(up to 25 minutes). For example a verification code, a captcha, approving a payment, proving "
             "who they "
             "are, or anything physical. Never ask for passwords or codes to be sent to you.",
             object_schema({"step", "reason"},
                           {{"step", schema_property("What they need to do, in a few words.")},
                            {"reason", choice({"verification", "payment", "identity", "physical", "other"})},
                            {"why", schema_property("Why it's needed, in one sentence.")},
                            {"instructions", list_of(3, text_item, "Up to three short steps.")},
                            {"url", schema_property("A web page where they do it, if there is one.")}})));
    tools.push_back(
        tool("need_sign_in",
             "Ask the person to sign in to a website themselves (in their own browser), and wait "
             "until they have (up to 25 minutes). Never ask for their password.",
             object_schema({"url"}, {{"url", schema_property("The https address of the page to sign in on.")},
                                     {"why", schema_property("Why you need them signed in, in one "
                                                             "sentence.")}})));
    tools.push_back(tool("set_status", "Show the person, in a few words, what you're doing now.",
                         object_schema({"text"}, {{"text", schema_property("At most 200 characters.")}})));
    // Each step is itself an object schema that requires "id" and "title", nested inside a list of
    // at most 12 items.
    tools.push_back(tool(
        "set_steps",
        "Show the person your plan as a short list of steps (at most 12). Steps already marked done stay "
        "done.",
        object_schema(
            {"steps"},
            {{"steps",
              list_of(12, object_schema({"id", "title"}, {{"id", schema_property("A short id that stays the "
                                                                                 "same.")},
                                                          {"title", schema_property("The step, in a few "
                                                                                    "words.")}}))}})));
    tools.push_back(tool("step_done", "Mark one of your steps done.",
                         object_schema({"id"}, {{"id", schema_property("The step's id from set_steps.")}})));
    // "outcome" is limited to three values and "files" to 10 paths; "summary" and "outcome" are
    // both required.
    tools.push_back(
        tool("show_result",
             "Show the person what you did when you finish, with the files they'd want to open. Say "
             "honestly whether it's done, partly done or failed.",
             object_schema({"summary", "outcome"},
                           {{"summary", schema_property("What you did or found, in a few plain "
                                                        "sentences.")},
                            {"outcome", choice({"done", "partial", "failed"})},
                            {"files", list_of(10, text_item, "Full paths of files or folders.")}})));
    return tools;
}

}  // namespace cards::mcp
