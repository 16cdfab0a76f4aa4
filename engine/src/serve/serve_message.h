// The messages of the serve loop's channel (ServeMessage) and of the scanner
// thread's channel (ScanRequest). Every thread that reports to the loop does
// it by posting one of these; nothing else crosses between the threads.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/agent.h"
#include "model/history.h"
#include "runtime/channel.h"
#include "runtime/clock.h"
#include "runtime/event_writer.h"
#include "serve/delivery.h"

namespace serve {

struct ServeMessage {
    // One line of standard input, without its line end.
    struct Line {
        std::string text;  // well-formed UTF-8; may be empty
    };
    // Standard input ended or could not be read; the reader's last message.
    struct InputEnded {};
    // A reply typed on a paired phone, to be typed into an agent's terminal.
    struct PhoneDelivery {
        runtime::Sender<DeliveryOutcome> reply;  // the phone link's outcome channel; gets exactly one outcome
        std::string agent_id;                    // the agent to type into
        std::string text;                        // what to type
        runtime::Clock::time_point deadline;     // typing must start before this
        std::shared_ptr<DeliveryTicket> ticket;  // the phone link keeps a reference to cancel it
    };
    // The scanner thread's result of one scan.
    struct Scanned {
        std::vector<model::Agent> agents;  // the complete new list, in the scanner's order
    };
    // A launch thread's finished `launchResult` event, written as it is.
    struct LaunchDone {
        runtime::EngineEvent event;  // read for ok, requestId, session, warning, message
    };
    // The cards service saw its cards change.
    struct CardsChanged {};
    // The scanner thread's answer to a history request.
    struct HistoryDone {
        std::string request_id;                                   // the request's requestId
        std::string agent_id;                                     // the id the request asked for
        std::optional<std::vector<model::ChatMessage>> messages;  // none: the agent has no history
    };
    std::variant<Line, InputEnded, PhoneDelivery, Scanned, LaunchDone, CardsChanged, HistoryDone> v;
};

// What the loop asks of the scanner thread.
struct ScanRequest {
    // Scan the computer's agent sessions once.
    struct Scan {};
    // Read the history of an agent of the scanner thread's last scan.
    struct History {
        std::string request_id;  // copied into the answer
        model::Agent agent;      // the loop's copy; only its id is looked up
    };

    std::variant<Scan, History> v;
};

// Waiting scan requests the scanner channel holds at most.
inline constexpr std::size_t kScannerChannelCapacity = 2;

using LoopSender = runtime::Sender<ServeMessage>;
using LoopReceiver = runtime::Receiver<ServeMessage>;
using ScanSender = runtime::Sender<ScanRequest>;
using ScanReceiver = runtime::Receiver<ScanRequest>;

}  // namespace serve
