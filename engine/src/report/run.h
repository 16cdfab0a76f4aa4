// The `report` subcommand: reads the app's details from standard input,
// builds the diagnostic report, uploads or saves it and prints the outcome
// line (report/deliver.h) as the only line of standard output.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

namespace report {

inline constexpr std::size_t kDetailsLimit = 262'144;  // bytes of the app's details

struct Options {
    std::string app;          // the word after the first "--app"
    std::string app_version;  // the word after the first "--app-version"
    bool save_only = false;   // "--save-only" was given
};

// The options among the words; other words are ignored.
Options read_options(const std::vector<std::string>& words);

// "PYR-" and the first 8 hexadecimal digits of a fresh random UUID, upper-case.
std::string report_code();

// The app's details from `in`: at most 262,144 bytes; a character cut in two
// by that limit is dropped whole. Error "reading the app's details" with the
// cause "stream did not contain valid UTF-8" for invalid bytes, or the
// system's error.
pv::Result<std::string> read_details(std::FILE* in);

// The whole subcommand; fails only when the details cannot be read.
pv::Status run(const std::vector<std::string>& words);

}  // namespace report
