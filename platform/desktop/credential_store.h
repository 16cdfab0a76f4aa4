// The desktop's two secrets in the user's keyring (the Secret Service,
// through libsecret), never in its files: the user's own AI key and the
// account's refresh token.
//
// Each is one item of the program's own schema "com.vesmark.pyrvane.Credential"
// whose one string attribute "target" names it ("pyrvane/ai-key",
// "pyrvane/refresh-token"), in the default collection, labelled "Vesmark
// Pyrvane AI key" or "Vesmark Pyrvane refresh token". The secret is its text's
// bytes, content type text/plain. There is no fallback to a file: without a
// reachable keyring every call fails.
//
// libsecret is not called when no session bus address is known
// (DBUS_SESSION_BUS_ADDRESS unset and no $XDG_RUNTIME_DIR/bus): GLib would
// otherwise try to start a bus of its own when a display is set. The calls
// then fail with error 0 and the cause "no session bus is known".
//
// Failures: "the keyring couldn't read it (error N)", "... save it ...",
// "... remove it ..." with the keyring's error code and its message as the
// cause; a stored secret that is not UTF-8 gives the UTF-8 decoder's message.
//
// Threads: worker threads; the calls block (a D-Bus round trip) and keep no
// state of their own.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace platform {

enum class CredentialSlot {
    OwnKey,        // "pyrvane/ai-key"
    RefreshToken,  // "pyrvane/refresh-token"
};

std::string_view credential_target(CredentialSlot slot);
std::string_view credential_label(CredentialSlot slot);

// Whether a session bus address is known from the environment.
bool session_bus_known(const pv::EnvLookup& env);

// The stored text, trimmed of white space at both ends; none when nothing is
// stored or the stored text is blank.
pv::Result<std::optional<std::string>> credential_read(CredentialSlot slot);
// Stores the text, replacing what was stored.
pv::Status credential_write(CredentialSlot slot, std::string_view secret);
// Removes the item; removing what is not there succeeds.
pv::Status credential_delete(CredentialSlot slot);

}  // namespace platform
