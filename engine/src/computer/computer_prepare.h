// Switching computer use on and off: the `computer` event that tells the
// desktop the driver's state, and the preparation worker that one
// `computer.prepare` request starts. Each request takes a new generation of
// the app-access gate; a worker whose generation is no longer the gate's
// current one stays silent, so the last request wins.
//
// The `computer` event (keys in ascending order): "message" (text or null),
// "status" ("installing", "ready", "failed" or "off"), "type" "computer",
// "version" (the manifest's driver version, or "" when it does not read).
//
// Threads: one worker thread per request; several may overlap, and they
// share the gate, the driver slot and the start's mutexes (driver_start.h)
// with task control.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "runtime/event_writer.h"

namespace computer {

// The `computer` event for a status word and an optional message.
runtime::EngineEvent status_event(std::string_view status, const std::optional<std::string>& message);

// Writes one event line; the serving engine's shared writer.
using EventWriter = std::function<void(const runtime::EngineEvent&)>;

// The body of one preparation worker, for the gate's `generation`:
// - `enabled` false: stops this engine's driver (or checks that no driver of
//   this support folder is left) and writes "off";
// - `enabled` true: on `restart` first stops the driver; writes "installing"
//   when this engine's driver does not serve yet, starts it and writes
//   "ready", or "failed" with the error and its causes. When no driver can be
//   had (driver_install.h) it writes "failed" with "Cua Driver isn't
//   installed on this computer." and starts nothing.
// A stop that fails writes "failed" with "App-access stopping is
// unconfirmed: " and the error. Nothing is written once `generation` is no
// longer current: each event is written under one mutex with that check, so
// an overtaken worker never writes after the worker that overtook it.
void prepare_worker(std::uint64_t generation, bool enabled, bool restart, const EventWriter& write);

}  // namespace computer
