// serve's request reader: any bytes give a request or one error line.
#include "fuzz/engine/one_line.h"
#include "fuzz/target.h"
#include "model/request.h"

namespace fuzz {

std::string request_line(std::string_view bytes) {
    const pv::Result<model::Request> request = model::Request::from_line(bytes);
    if (request.ok()) return request->wire_name().empty() ? "request without a wire name" : "";
    return one_line_error(request.error());
}

}  // namespace fuzz
