// The JSON documents that opencode keeps in the "data" column of its part rows.
#pragma once

#include <vector>

#include "common/json/value.h"

namespace readers {

// For each row in order: the value of its "data" text parsed as one whole
// JSON text (white space around it allowed). A row that is no object, has no
// "data" member, holds something else than text there, or whose text does
// not parse (nesting of 128 levels included) is left out without a report.
std::vector<pv::json::Value> parsed_data_rows(std::vector<pv::json::Value> rows);

}  // namespace readers
