// Show me's driver sessions: one line of the driver's MCP server as the
// client reads it, and the tools/call result inside it (the "result" of a
// response, or the object itself) turned into a value or an error. An error
// has no causes, and a result flagged as an error never gives a value. The
// value is then read as a window listing and as elements, and the control
// list built from them: at most 250 controls numbered from 1, labels of at
// most 96 UTF-16 code units, boxes inside the picture.
#include "common/json/reader.h"
#include "common/json/writer.h"
#include "fuzz/target.h"
#include "show/cua_reply.h"
#include "show/geom.h"

namespace fuzz {

namespace {

std::size_t utf16_units(const std::string& text) {
    std::size_t units = 0;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;
        units += c >= 0xF0 ? 2 : 1;
    }
    return units;
}

std::string check_controls(const pv::json::Sorted& value) {
    const show::geom::Capture capture{{-100, -50, 1920, 1080}, 960, 540};
    std::vector<show::geom::AskedWindow> asked;
    for (const show::DriverWindow& w : show::windows_on_display(value, capture.display, {7})) {
        if (w.pid == 7) return "a left-out pid was listed";
        pv::json::Sorted elements =
            value.is_object() && value.contains("elements") ? value["elements"] : pv::json::Sorted();
        asked.push_back({w, show::read_elements(elements)});
    }
    const std::vector<show::geom::Control> controls = show::geom::build_controls(capture, asked);
    if (controls.size() > show::geom::kMaxControls) return "more than 250 controls";
    for (std::size_t i = 0; i < controls.size(); ++i) {
        const show::geom::Control& c = controls[i];
        if (c.number != i + 1) return "controls out of number";
        if (c.label && (c.label->empty() || utf16_units(*c.label) > show::geom::kMaxLabelUnits))
            return "a label of the wrong length";
        if (!(c.box.x >= 0 && c.box.y >= 0 && c.box.x + c.box.w <= 960 + 1e-6 &&
              c.box.y + c.box.h <= 540 + 1e-6))
            return "a box outside the picture";
    }
    return "";
}

}  // namespace

std::string cua_answer(std::string_view bytes) {
    if (!pv::json::valid_utf8(bytes)) return "";
    const pv::Result<pv::json::Value> line = pv::json::parse(bytes);
    if (!line.ok()) return "";
    const pv::json::Sorted message = pv::json::to_sorted(*line);
    const pv::json::Sorted& result =
        message.is_object() && message.contains("result") ? message["result"] : message;
    const pv::Result<pv::json::Sorted> value = show::cua::tool_result_value(result);
    if (!value.ok()) {
        if (!value.error().causes.empty()) return "an error with causes: " + value.error().full_text();
        return "";
    }
    const bool flagged = result.is_object() && result.contains("isError") && result["isError"] == true;
    if (flagged) return "a result flagged as an error gave a value";
    return check_controls(*value);
}

}  // namespace fuzz
