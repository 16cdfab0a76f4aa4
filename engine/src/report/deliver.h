// The report's last stage: upload it to the account service's storage and
// record it in the table log_reports, or save it as a file in the home folder
// (Desktop, else Downloads, else the home folder itself), and say which in
// one JSON line, the outcome:
//   {"code":C,"sent":true}
//   {"code":C,"error":E,"saved":PATH,"sent":false}
//   {"code":C,"error":E + "; couldn't save it either: writing PATH: why","sent":false}
//
// The service is PYRVANE_ACCOUNT_URL (https, or http on a loopback address)
// with the anonymous key PYRVANE_ACCOUNT_KEY; while either is unset the upload
// fails with "sending the report to Vesmark" and the cause, and the report is
// saved. PYRVANE_REPORT_TOKEN, the user's access token, is the bearer when its
// user id can be read.
#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "common/folders.h"
#include "common/result.h"

namespace report {

inline constexpr long kRequestSeconds = 60;
inline constexpr std::string_view kBucket = "log-reports";

struct Account {
    std::string origin;    // https://..., no "/" at the end
    std::string anon_key;  // the service's anonymous key
};

// The account service from PYRVANE_ACCOUNT_URL and PYRVANE_ACCOUNT_KEY.
// Errors: "PYRVANE_ACCOUNT_URL is not set", "PYRVANE_ACCOUNT_KEY is not set",
// "PYRVANE_ACCOUNT_URL is not an https address".
pv::Result<Account> account_from(const pv::EnvLookup& env);

// The `sub` member of the JSON in a signed token's middle part (base64url);
// none when any step fails.
std::optional<std::string> token_user_id(std::string_view token);

// An HTTP answer (any status) or a transport failure.
struct Answer {
    long status = 0;
};

// POST origin + "/storage/v1/object/log-reports/" + object with the report.
// Success is an answer below 400; a status of 400 or more gives the error
// "HTTP status <n>" with `status` set to it.
pv::Status upload(const Account& account, std::string_view object, std::string_view text,
                  std::string_view bearer, long* status);

// What the delivery needs besides the report.
struct Delivery {
    std::string code;
    std::string app;
    std::string app_version;
    bool save_only = false;
};

// The row of log_reports, compact with its keys in byte order.
std::string row_json(const Delivery& d, const std::optional<std::string>& user_id, std::string_view os);

// The folder the report is saved in, for the home folder `home`.
std::filesystem::path save_folder(const std::filesystem::path& home);

// Writes the text to `path` (0600, an existing file replaced). Error
// "writing <path>" with the system's text as cause.
pv::Status save_report(const std::filesystem::path& path, std::string_view text);

// Uploads or saves, writes the row (its failure as one line on `err`) and
// gives the outcome line (without its line break). Never fails.
std::string deliver(const Delivery& d, const std::string& text, const pv::EnvLookup& env, std::string& err);

}  // namespace report
