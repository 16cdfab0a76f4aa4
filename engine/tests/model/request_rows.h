// Table helpers for the request reader tests: a row is a name, one request
// line, and either the variant it must read as or the exact error text.
#pragma once

#include <gtest/gtest.h>

#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "model/request.h"

namespace request_rows {

struct ErrorRow {
    const char* name;
    std::string_view line;
    std::string_view error;  // the whole error text
};

template <class T>
struct ReadRow {
    const char* name;
    std::string_view line;
    T want;  // the variant the line must read as
};

inline void expect_errors(std::span<const ErrorRow> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto r = model::Request::from_line(row.line);
        if (r.ok()) {
            ADD_FAILURE() << "read as " << r->wire_name();
            continue;
        }
        EXPECT_EQ(r.error().message, row.error);
    }
}

// Reads a line that must give variant T.
template <class T>
std::optional<T> read_as(std::string_view line) {
    auto r = model::Request::from_line(line);
    if (!r.ok()) {
        ADD_FAILURE() << "rejected: " << r.error().message;
        return std::nullopt;
    }
    auto* got = std::get_if<T>(&r->v);
    if (!got) {
        ADD_FAILURE() << "read as " << r->wire_name();
        return std::nullopt;
    }
    return std::move(*got);
}

template <class T>
void expect_reads(std::span<const ReadRow<T>> rows) {
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto got = read_as<T>(row.line);
        if (got) {
            EXPECT_TRUE(*got == row.want);
        }
    }
}

}  // namespace request_rows
