// The card pipe's line reader: any bytes give a request or one error line.
#include "fuzz/engine/one_line.h"
#include "fuzz/target.h"
#include "model/card_op.h"

namespace fuzz {

std::string card_pipe_line(std::string_view bytes) {
    const pv::Result<model::CardsPipeRequest> request = model::CardsPipeRequest::from_line(bytes);
    if (request.ok()) return request->op.word().empty() ? "operation without a word" : "";
    return one_line_error(request.error());
}

}  // namespace fuzz
