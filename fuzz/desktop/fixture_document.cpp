// The fixture document as the fixture entry reads it: the UTF-8 check of the
// file's bytes and the reader of the whole document, with the root model,
// the view state and the inputs. A failure is one line ending in its
// position; a document that reads once reads the same way again.
#include "fixture/document.h"
#include "fuzz/target.h"

namespace fuzz {

namespace {

std::string one_line_with_position(const std::string& m) {
    auto at = m.rfind(" at line ");
    if (m.find('\n') != std::string::npos || at == std::string::npos || at == 0 ||
        m.find(" column ", at) == std::string::npos)
        return "fixture failure without one line and a position: " + m;
    return "";
}

}  // namespace

std::string desktop_fixture_document(std::string_view bytes) {
    auto doc = fixture::parse_document(bytes);
    if (!doc.ok()) return one_line_with_position(doc.error().message);
    // A document that reads is read whole: its records are all there to use.
    auto again = fixture::parse_document(bytes);
    if (!again.ok()) return "a fixture that read once failed the second time: " + again.error().message;
    if (again->surface != doc->surface || again->home != doc->home ||
        again->model.agents.size() != doc->model.agents.size() || again->inputs != doc->inputs)
        return "a fixture read twice gave two documents";
    return "";
}

}  // namespace fuzz
