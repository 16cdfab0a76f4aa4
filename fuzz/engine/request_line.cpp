// serve's request reader: any bytes give a request or one error line. The
// answer of a `show.result` is read as the Show me worker reads it: a goalId
// of at most 64 bytes, an error of at most 300 and an instruction of at most
// 500 characters.
#include "fuzz/engine/one_line.h"
#include "fuzz/target.h"
#include "model/request.h"
#include "show/answer.h"

namespace fuzz {

namespace {

std::size_t characters(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char c : text) n += (c & 0xC0) != 0x80;
    return n;
}

std::string check_answer(const model::Request& request) {
    const auto* result = std::get_if<model::Request::ShowResult>(&request.v);
    if (result == nullptr) return "";
    const show::Answer a = show::read_answer(result->result);
    if (a.goal_id && a.goal_id->size() > show::kMaxGoalIdBytes) return "a goalId over 64 bytes";
    if (a.error && characters(*a.error) > show::kMaxErrorChars) return "an error over 300 characters";
    if (characters(a.instruction) > show::kMaxInstructionChars) return "an instruction over 500 characters";
    return "";
}

}  // namespace

std::string request_line(std::string_view bytes) {
    const pv::Result<model::Request> request = model::Request::from_line(bytes);
    if (request.ok())
        return request->wire_name().empty() ? "request without a wire name" : check_answer(*request);
    return one_line_error(request.error());
}

}  // namespace fuzz
