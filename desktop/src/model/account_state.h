// The view model's account records: the sign-in state of the maker's account
// and the state of the user's own AI key in the credential store.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "model/read_rules.h"
#include "model/saved_readers.h"

namespace model {

// The account the user is signed in with.
struct Account {
    std::string email;

    bool operator==(const Account&) const = default;
    static const pv::json::Table<Account>& json_table();
};

// The sign-in state of the maker's account.
struct AccountState {
    std::optional<Account> signed_in;  // none while signed out
    bool pending = false;              // a sign-in is under way
    std::optional<std::string> error;  // the last account error

    bool operator==(const AccountState&) const = default;
    // Saved view models: signed_in, pending, error (a live-only flag such as
    // a refresh in flight is never read).
    static const pv::json::Table<AccountState>& json_table();
};

// The own key as the screens know it. Wire form: tagged by "state".
struct KeyStatus {
    enum class State : std::uint8_t {
        Loading,      // "loading": the load at start has not answered
        Missing,      // "missing": no key is stored
        Saved,        // "saved": a key is stored; the three fields below describe it
        Unavailable,  // "unavailable": the credential store could not be read
    };
    State state = State::Loading;
    Provider provider = Provider::OpenAi;  // Saved only
    std::string ending;                    // Saved only: "…" and the key's last four characters
    std::string model;                     // Saved only: the model to use; empty: the provider's default

    bool operator==(const KeyStatus&) const = default;
    // The fields of the saved variant: provider, ending, model, all required.
    static const pv::json::Table<KeyStatus>& saved_table();
};
inline constexpr std::array<std::string_view, 4> kKeyStatusWords = {"loading", "missing", "saved",
                                                                    "unavailable"};

// The state of the user's own AI key.
struct OwnKeyState {
    KeyStatus status;                  // Loading until the first load answers
    bool busy = false;                 // a save or removal runs
    std::optional<std::string> error;  // the last key-store error

    bool operator==(const OwnKeyState&) const = default;
    static const pv::json::Table<OwnKeyState>& json_table();
};

// A provider kept as a value (the saved key status): its word as a string, or
// an object whose one key is the word and whose value is null or {}.
Status provider_from_content(const Value& v, Provider& out, const pv::json::ReadOptions& o);

}  // namespace model

namespace pv::json {

template <>
struct WordTable<model::Provider> {
    static constexpr const auto& words = model::kProviderWords;
};

// Tagged by "state": {"state": "saved", "provider": ..., "ending": ..., "model": ...}
// or ["saved", provider, ending, model]; not null, not a bare word.
template <>
struct TypeRule<model::KeyStatus> {
    static Status read(const Value& v, model::KeyStatus& out, const ReadOptions& o);
};
template <>
struct TextRule<model::KeyStatus> {
    static Status read(Pull& p, model::KeyStatus& out, const ReadOptions& o);
};

}  // namespace pv::json
