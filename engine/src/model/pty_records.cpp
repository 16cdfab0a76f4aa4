/*
 * Reads and writes the pty host's records. Spec and Session files go through record_from_text,
 * which parses the whole text, takes only an object and fills the record through its field table.
 * Spec then runs check_spec, and to_json_text runs the same check before writing, so a Spec that
 * breaks the text rules neither enters nor leaves a file. Spec's paths and env pairs use custom
 * readers that turn a string into a path and check each pair's shape. Info is read from an already
 * parsed value and written as a sorted reply.
 */
#include "model/pty_records.h"

#include <utility>

#include "common/json/reader.h"

namespace model {

namespace {

using pv::json::field;
using pv::json::Need;
using pv::json::ReadOptions;
using pv::json::Table;
using pv::json::Value;

// Reads one record from the whole text of a file: one object, nothing after it
// but white space. The array form of a record is not taken.
template <class T>
pv::Result<T> record_from_text(std::string_view bytes) {
    // A syntax fault returns here, before any record is built.
    Value v = PV_TRY(pv::json::parse(bytes));
    if (!v.is_object()) return pv::json::invalid_type(v, T::json_table().name, pv::json::kEngineRules);
    // The record is filled only in this local value, so on a failed read the partly filled record
    // is dropped and only the error returns.
    T out{};
    PV_TRY(pv::json::read_members(v.members(), out));
    return out;
}

pv::Status read_path(const Value& v, std::filesystem::path& out, const ReadOptions& o) {
    std::string text;
    PV_TRY(pv::json::read_value(v, text, o));
    out = std::filesystem::path(std::move(text));
    return {};
}

pv::Status read_cwd(const Value& v, Spec& out, const ReadOptions& o) { return read_path(v, out.cwd, o); }
pv::Status read_program(const Value& v, Spec& out, const ReadOptions& o) {
    return read_path(v, out.program, o);
}

// "env": an array of [name, value] pairs, each exactly two strings.
pv::Status read_env(const Value& v, Spec& out, const ReadOptions& o) {
    if (!v.is_array()) return pv::json::invalid_type(v, "a sequence", o);
    std::vector<EnvEntry> env;
    env.reserve(v.items().size());
    for (const auto& pair : v.items()) {
        if (!pair.is_array()) return pv::json::invalid_type(pair, "a tuple of size 2", o);
        // A pair must have exactly two elements; for example ["A"] fails with "invalid length 1,
        // expected a tuple of size 2".
        if (pair.items().size() != 2)
            return pv::Error("invalid length " + std::to_string(pair.items().size()) +
                             ", expected a tuple of size 2");
        EnvEntry e;
        PV_TRY(pv::json::read_value(pair.items()[0], e.name, o));
        PV_TRY(pv::json::read_value(pair.items()[1], e.value, o));
        env.push_back(std::move(e));
    }
    // out.env is replaced only after every pair has read, so a bad pair leaves the earlier env
    // untouched.
    out.env = std::move(env);
    return {};
}

// The rules every text of a Spec keeps: UTF-8, no NUL byte.
pv::Status check_text(std::string_view key, std::string_view text) {
    if (text.find('\0') != std::string_view::npos)
        return pv::Error("`" + std::string(key) + "` holds a NUL byte");
    if (!pv::json::valid_utf8(text)) return pv::Error("`" + std::string(key) + "` is not valid UTF-8");
    return {};
}

// A path without a Unicode form cannot be written into the file.
pv::Status check_path(std::string_view key, std::string_view path) {
    // Checked before check_text so a non-UTF-8 path gets the path message rather than one naming
    // the key.
    if (!pv::json::valid_utf8(path)) return pv::Error("path contains invalid UTF-8 characters");
    return check_text(key, path);
}

// Checks cwd, program, args, then env, and stops at the first fault, so the error names the
// earliest bad field.
pv::Status check_spec(const Spec& s) {
    PV_TRY(check_path("cwd", s.cwd.native()));
    PV_TRY(check_path("program", s.program.native()));
    for (const auto& a : s.args) PV_TRY(check_text("args", a));
    for (const auto& e : s.env) {
        PV_TRY(check_text("env", e.name));
        PV_TRY(check_text("env", e.value));
        // Text rules come first, so a name with a NUL reports the NUL; for example "A=B" passes
        // check_text and then fails on the "=" check.
        if (e.name.empty()) return pv::Error("`env` holds an empty variable name");
        if (e.name.find('=') != std::string::npos) return pv::Error("`env` holds a variable name with `=`");
    }
    return {};
}

}  // namespace

// ---------------------------------------------------------------------------
// Spec

const Table<Spec>& Spec::json_table() {
    static const Table<Spec> t{"struct Spec",
                               {
                                   pv::json::custom<Spec, read_cwd>("cwd"),
                                   pv::json::custom<Spec, read_program>("program"),
                                   field<&Spec::args>("args"),
                                   pv::json::custom<Spec, read_env>("env"),
                               }};
    return t;
}

pv::Result<Spec> Spec::from_json_text(std::string_view bytes) {
    Spec s = PV_TRY(record_from_text<Spec>(bytes));
    // The rules run only after the whole record has read, so a JSON fault is reported before a
    // rule fault.
    PV_TRY(check_spec(s));
    return s;
}

pv::Result<std::string> Spec::to_json_text() const {
    // Checking first means a Spec that breaks the rules yields an error and no text at all.
    PV_TRY(check_spec(*this));
    pv::json::Ordered env = pv::json::Ordered::array();
    // Each entry is written as a two-element array, the shape read_env accepts.
    for (const auto& e : this->env) env.push_back(pv::json::Ordered::array({e.name, e.value}));
    pv::json::Ordered j = pv::json::Ordered::object();
    j["cwd"] = cwd.native();
    j["program"] = program.native();
    j["args"] = args;
    j["env"] = std::move(env);
    return pv::json::compact(j);
}

// ---------------------------------------------------------------------------
// Session

const Table<Session>& Session::json_table() {
    static const Table<Session> t{"struct Session",
                                  {
                                      field<&Session::name>("name"),
                                      field<&Session::host_pid>("hostPid"),
                                      field<&Session::host_start>("hostStart"),
                                      field<&Session::child_pid>("childPid"),
                                      field<&Session::child_start>("childStart"),
                                  }};
    return t;
}

pv::Result<Session> Session::from_json_text(std::string_view bytes) {
    return record_from_text<Session>(bytes);
}

std::string Session::to_json_text() const {
    pv::json::Ordered j = pv::json::Ordered::object();
    j["name"] = name;
    j["hostPid"] = host_pid;
    j["hostStart"] = host_start;
    j["childPid"] = child_pid;
    j["childStart"] = child_start;
    return pv::json::compact(j);
}

// ---------------------------------------------------------------------------
// Info

const Table<Info>& Info::json_table() {
    static const Table<Info> t{"struct Info",
                               {
                                   field<&Info::child_pid>("childPid"),
                                   field<&Info::child_start>("childStart"),
                                   field<&Info::child_tty>("childTty", Need::optional),
                                   field<&Info::alive>("alive"),
                               }};
    return t;
}

pv::Result<Info> Info::from_value(const Value& v) {
    if (!v.is_object()) return pv::json::invalid_type(v, json_table().name, pv::json::kEngineRules);
    Info out;
    PV_TRY(pv::json::read_members(v.members(), out));
    return out;
}

pv::json::Sorted Info::to_reply() const {
    // A Sorted object emits keys in ascending order whatever order they are set in; ok is always
    // true in this reply.
    pv::json::Sorted j = pv::json::Sorted::object();
    j["ok"] = true;
    j["childPid"] = child_pid;
    j["childStart"] = child_start;
    // An unknown tty is written as null rather than left out, so the reply always has all five
    // keys.
    if (child_tty)
        j["childTty"] = *child_tty;
    else
        j["childTty"] = nullptr;
    j["alive"] = alive;
    return j;
}

}  // namespace model
