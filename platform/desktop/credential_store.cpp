/*
 * Keeps two secrets as items of one libsecret schema, each found by a single string attribute, and
 * reads, stores and removes them with blocking libsecret calls. Every public call first checks
 * that a session bus address is known and fails with an error-0 error when it is not, so libsecret
 * is reached only with a bus to talk to. libsecret failures become pv::Error through
 * keyring_error, which also frees the GError.
 */
#include "platform/desktop/credential_store.h"

#include <libsecret/secret.h>

#include <cstdlib>

#include "common/utf8.h"
#include "platform/desktop/session_bus.h"

namespace platform {
namespace {

constexpr const char* kSchemaName = "com.vesmark.pyrvane.Credential";
constexpr const char* kTargetAttribute = "target";
constexpr const char* kNoBus = "no session bus is known";

// Built once in a function-local static; the attributes after the first stay zeroed by s{}, and
// the zero name ends libsecret's attribute list.
const SecretSchema* credential_schema() {
    static const SecretSchema schema = [] {
        SecretSchema s{};
        s.name = kSchemaName;
        s.flags = SECRET_SCHEMA_NONE;
        s.attributes[0].name = kTargetAttribute;
        s.attributes[0].type = SECRET_SCHEMA_ATTRIBUTE_STRING;
        return s;
    }();
    return &schema;
}

// Asks the real process environment, unlike session_bus_known, which takes any lookup.
bool bus_known() {
    return session_bus_known([](const char* name) -> const char* { return std::getenv(name); });
}

// "the keyring couldn't <what> it (error N)" with the keyring's message as
// the cause; takes the GError.
pv::Error keyring_error(const char* what, GError* error) {
    // A null GError gives code 0 and the cause "unknown error". The function takes ownership of
    // the GError and frees it, so the caller must not touch it afterwards.
    pv::Error e(std::string("the keyring couldn't ") + what + " it (error " +
                std::to_string(error != nullptr ? error->code : 0) + ")");
    e.causes.push_back(error != nullptr && error->message != nullptr ? error->message : "unknown error");
    if (error != nullptr) g_error_free(error);
    return e;
}

pv::Error no_bus(const char* what) {
    pv::Error e(std::string("the keyring couldn't ") + what + " it (error 0)");
    e.causes.push_back(kNoBus);
    return e;
}

}  // namespace

std::string_view credential_target(CredentialSlot slot) {
    return slot == CredentialSlot::OwnKey ? "pyrvane/ai-key" : "pyrvane/refresh-token";
}

std::string_view credential_label(CredentialSlot slot) {
    return slot == CredentialSlot::OwnKey ? "Vesmark Pyrvane AI key" : "Vesmark Pyrvane refresh token";
}

// Only checks that the variable is non-empty, not which transports it names; without it, the
// runtime socket decides.
bool session_bus_known(const pv::EnvLookup& env) {
    const char* address = env("DBUS_SESSION_BUS_ADDRESS");
    if (address != nullptr && address[0] != '\0') return true;
    return bus::runtime_bus_socket(env).has_value();
}

pv::Result<std::optional<std::string>> credential_read(CredentialSlot slot) {
    if (!bus_known()) return no_bus("read");
    const std::string target(credential_target(slot));
    GError* error = nullptr;
    SecretValue* value = secret_password_lookup_binary_sync(credential_schema(), nullptr, &error,
                                                            kTargetAttribute, target.c_str(), nullptr);
    // An error wins even when a value came back; that value is released first.
    if (error != nullptr) {
        if (value != nullptr) secret_value_unref(value);
        return keyring_error("read", error);
    }
    // No value and no error means nothing is stored: success with an empty optional.
    if (value == nullptr) return std::optional<std::string>();
    gsize length = 0;
    const gchar* bytes = secret_value_get(value, &length);
    // Copied by length, so the copy stops at the stored length and not at the first NUL byte.
    std::string stored(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
    secret_value_unref(value);
    if (auto bad = pv::utf8_error(stored)) return pv::Error(*bad);
    // Text that trims to nothing, such as " \n", reads as nothing stored.
    std::string text(pv::trim_white_space(stored));
    if (text.empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::move(text));
}

pv::Status credential_write(CredentialSlot slot, std::string_view secret) {
    if (!bus_known()) return no_bus("save");
    const std::string target(credential_target(slot));
    const std::string label(credential_label(slot));
    // Built from the view's data and size, so the view need not end in NUL. It is released after
    // the store on every path.
    SecretValue* value = secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain");
    GError* error = nullptr;
    gboolean stored =
        secret_password_store_binary_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                          value, nullptr, &error, kTargetAttribute, target.c_str(), nullptr);
    secret_value_unref(value);
    // A FALSE result without a GError still fails, with code 0.
    if (!stored || error != nullptr) return keyring_error("save", error);
    return pv::ok();
}

pv::Status credential_delete(CredentialSlot slot) {
    if (!bus_known()) return no_bus("remove");
    const std::string target(credential_target(slot));
    GError* error = nullptr;
    // The return value is not checked; only a GError counts as failure, so clearing an item that
    // isn't there succeeds.
    secret_password_clear_sync(credential_schema(), nullptr, &error, kTargetAttribute, target.c_str(),
                               nullptr);
    if (error != nullptr) return keyring_error("remove", error);
    return pv::ok();
}

}  // namespace platform
