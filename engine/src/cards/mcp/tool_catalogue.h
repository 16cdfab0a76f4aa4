// The task tools that `cards-mcp` offers a launched agent: their names,
// descriptions and input schemas, as every tools/list answer gives them. The
// limits in the schemas tell the agent what the serving engine accepts;
// nothing here checks them.
#pragma once

#include "common/json/writer.h"

namespace cards::mcp {

// The nine tool descriptors ({"description", "inputSchema", "name"}), in the
// catalogue's order, built anew on every call.
pv::json::Sorted tool_list();

// A text property: {"description": description, "type": "string"}.
pv::json::Sorted schema_property(std::string_view description);

// The object a tool descriptor holds as its schema: the value's members when
// it is an object with at least one, else an empty object.
pv::json::Sorted input_schema(const pv::json::Sorted& value);

}  // namespace cards::mcp
