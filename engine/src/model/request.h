// The desktop's request record: one JSON object per line on the engine's
// standard input, tagged by "type". Request::from_line turns one line into a
// Request or into one error text; nothing of a rejected line survives.
//
// Reading rules, for every variant and every record a request carries: keys
// match byte for byte; an unknown key is skipped with its value (any number
// of times); a known key given twice, a missing required key, a value of the
// wrong type or out of range reject the whole line. The records of each
// family are in request_session.h, request_launch.h, request_link.h,
// request_card.h, request_routine.h (with routine_draft.h) and
// show_request.h.
//
// Array form (decided once, here): a line may also be a JSON array, and it
// is read. The wire name comes first, then the variant's values by position
// in field order; the optional fields after the last required one may be
// left off the end. The desktop writes only objects; reading the other form
// too means a line has one meaning whichever form it takes. The array form
// reaches the line itself and the agent answer of an `answer` request
// (["picks", [[0]]], its kind also given by number). Every other record a
// request carries is read from an object only: the card answer, the display
// rectangle, the routine draft, and the two commands whose keys are
// collected by name only, so `routine` and `task.control` lines in array
// form are rejected. The routine "action" is a word only, never a number.
//
// Errors. The text is one line. Faults of the JSON text and of the tag carry
// " at line 1 column C": a syntax fault where the reader stopped, a tag
// fault at the first byte of the offending token (the tag's value, the
// second "type" key, or the whole value when it is no object or has no
// tag). Faults of a variant's members carry no position. The text after the
// value is checked only once the variant has been built. An error never
// shows a string value of the line; a wrong wire name or tag word is named
// only when it is a short plain word (letters, digits, ".", "_", "-",
// blanks; at most 32 bytes), else only its length is shown, so a token sent
// as "type" never reaches a log.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <variant>

#include "common/json/value.h"
#include "common/result.h"
#include "model/request_card.h"
#include "model/request_launch.h"
#include "model/request_link.h"
#include "model/request_routine.h"
#include "model/request_session.h"
#include "model/show_request.h"

namespace model {

namespace requests {

// The eleven requests that carry no data; any other member is ignored.
struct Shutdown {};           // stop serving, as at the end of input
struct Refresh {};            // make the next scan due at once
struct BusPrepare {};         // prepare the maker's bus program
struct ToolkitRefresh {};     // rebuild the toolkit list
struct InstalledRefresh {};   // gather the installed agents again
struct VesmarkPair {};        // start pairing with the maker's core program
struct VesmarkCancelPair {};  // cancel that pairing
struct VesmarkForget {};      // forget the stored pairing
struct PhonePair {};          // start pairing a phone
struct PhoneCancelPair {};    // cancel a phone pairing
struct PhoneStop {};          // stop the phone link

}  // namespace requests

// The wire names, in variant order (also the order of an "unknown variant"
// error's list).
inline constexpr std::array<std::string_view, 36> kRequestWireNames = {
    "shutdown",
    "refresh",
    "reply",
    "launch",
    "computer.prepare",
    "bus.prepare",
    "harness.prepare",
    "vesmark.session",
    "toolkit.refresh",
    "installed.refresh",
    "models",
    "history",
    "keys",
    "send",
    "answer",
    "vesmark.pair",
    "vesmark.cancelPair",
    "vesmark.forget",
    "focus",
    "attach",
    "card.answer",
    "task.control",
    "routine",
    "phone.token",
    "phone.pair",
    "phone.cancelPair",
    "phone.decide",
    "phone.revoke",
    "phone.stop",
    "show.start",
    "show.captured",
    "show.result",
    "show.next",
    "show.again",
    "show.changed",
    "show.stop",
};

struct Request {
    using Shutdown = requests::Shutdown;
    using Refresh = requests::Refresh;
    using Reply = requests::Reply;
    using Launch = requests::Launch;
    using ComputerPrepare = requests::ComputerPrepare;
    using BusPrepare = requests::BusPrepare;
    using HarnessPrepare = requests::HarnessPrepare;
    using VesmarkSession = requests::VesmarkSession;
    using ToolkitRefresh = requests::ToolkitRefresh;
    using InstalledRefresh = requests::InstalledRefresh;
    using Models = requests::Models;
    using History = requests::History;
    using Keys = requests::Keys;
    using Send = requests::Send;
    using Answer = requests::Answer;
    using VesmarkPair = requests::VesmarkPair;
    using VesmarkCancelPair = requests::VesmarkCancelPair;
    using VesmarkForget = requests::VesmarkForget;
    using Focus = requests::Focus;
    using Attach = requests::Attach;
    using CardAnswer = requests::CardAnswer;
    using Control = requests::Control;
    using Routine = requests::Routine;
    using PhoneToken = requests::PhoneToken;
    using PhonePair = requests::PhonePair;
    using PhoneCancelPair = requests::PhoneCancelPair;
    using PhoneDecide = requests::PhoneDecide;
    using PhoneRevoke = requests::PhoneRevoke;
    using PhoneStop = requests::PhoneStop;
    using ShowStart = requests::ShowStart;
    using ShowCaptured = requests::ShowCaptured;
    using ShowResult = requests::ShowResult;
    using ShowNext = requests::ShowNext;
    using ShowAgain = requests::ShowAgain;
    using ShowChanged = requests::ShowChanged;
    using ShowStop = requests::ShowStop;

    // In the order of kRequestWireNames.
    using Variant =
        std::variant<Shutdown, Refresh, Reply, Launch, ComputerPrepare, BusPrepare, HarnessPrepare,
                     VesmarkSession, ToolkitRefresh, InstalledRefresh, Models, History, Keys, Send, Answer,
                     VesmarkPair, VesmarkCancelPair, VesmarkForget, Focus, Attach, CardAnswer, Control,
                     Routine, PhoneToken, PhonePair, PhoneCancelPair, PhoneDecide, PhoneRevoke, PhoneStop,
                     ShowStart, ShowCaptured, ShowResult, ShowNext, ShowAgain, ShowChanged, ShowStop>;

    Variant v;  // the request

    // The request's wire name.
    std::string_view wire_name() const { return kRequestWireNames[v.index()]; }

    // Reads one whole line (without its line feed).
    static pv::Result<Request> from_line(std::string_view line);
    // Builds the request from a value read out of a line. Errors of the tag
    // carry the value's positions; the caller checks what follows the value.
    static pv::Result<Request> deserialize(const pv::json::Value& v);
    // The variant index of a wire name, compared whole and case-sensitively;
    // any other text is an "unknown variant" error listing the 36 names.
    static pv::Result<std::size_t> variant_from_str(std::string_view word);
};

static_assert(std::variant_size_v<Request::Variant> == kRequestWireNames.size());

}  // namespace model
