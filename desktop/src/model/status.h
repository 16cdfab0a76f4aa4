// The state of three outside programs as the engine reports them: the link to
// the maker's core program (`vesmark` event), the maker's harness install
// (`harness` event) and the computer-use driver (`computer` event). The
// desktop keeps the latest of each and never writes them.
//
// The harness and computer events are read whole, so their own `type` and
// `requestId` keys are skipped like any key a record does not know.
//
// Threads: the records belong to the UI thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/enums.h"
#include "model/read_rules.h"

namespace model {

// The link to the maker's core program. `status` is a plain word: the engine
// sends notInstalled, notRunning, pairing, connected, readOnly or error, and
// any other word reads unchanged.
struct VesmarkLink : Readable<VesmarkLink> {
    std::string status;                       // the link's state word
    std::optional<std::string> core_version;  // version of the core program the link talks to
    bool paired = false;                      // the link holds the maker's permission
    std::optional<std::string> pairing_code;  // 6-digit code of a pairing in progress
    std::optional<std::string> message;       // the link's problem, for the user
    std::uint32_t agent_count = 0;            // the maker's agents the link brings in

    static const pv::json::Table<VesmarkLink>& json_table();

    // The link of a `vesmark` event: its "vesmark" member. None when the
    // member is missing, null or does not read (the link state is cleared).
    static std::optional<VesmarkLink> from_event(const Value& event);
};

// The link card's label for a status word: Connected, Read-only, Pairing,
// Problem (error), Not running; any other word, the empty one included, is
// "Not installed". Words compare exactly.
std::string_view vesmark_status_label(std::string_view status);

// The install state of the maker's harness.
struct HarnessStatus : Readable<HarnessStatus> {
    HarnessState status = HarnessState::Missing;  // missing, installing, ready or failed
    std::optional<std::string> source;            // "path" or "bundled", as sent
    std::optional<std::string> version;           // the harness's version
    std::optional<std::string> message;           // why an install failed

    static const pv::json::Table<HarnessStatus>& json_table();

    // What a launch that waited for the install reports when it failed:
    // "Couldn't install Vesmark Harness: " and the message, or "unknown error".
    std::string install_failure_text() const;
};

// The state of the computer-use driver. `status` is a plain word: the engine
// sends off, installing, ready or failed, and any other word reads unchanged.
struct ComputerStatus : Readable<ComputerStatus> {
    std::string status;                  // the driver's state word
    std::optional<std::string> message;  // why it failed, or what is happening
    std::optional<std::string> version;  // the driver version the engine installs

    static const pv::json::Table<ComputerStatus>& json_table();

    // The engine's word for a computer where no driver can be had (none
    // installed, and nowhere to download one from): nothing to retry.
    bool driver_missing() const { return status == "failed" && message == kDriverNotInstalled; }
    static constexpr std::string_view kDriverNotInstalled = "Cua Driver isn't installed on this computer.";
};

// Whether computer use is on in the preferences and holds: false while the
// engine says no driver can be had.
inline bool computer_use_holds(bool wanted, const std::optional<ComputerStatus>& computer) {
    return wanted && !(computer && computer->driver_missing());
}

}  // namespace model
