// Renders one scene of the widget gallery, or one fixture document through
// the fixture renderer's own path, offscreen into a PNG file and its
// accessibility tree into a JSON file. A test tool; not installed.
//
//   pyrvane-render-scene --scene NAME --out FILE.png [--a11y FILE.json] [--scale 1|2]
//   pyrvane-render-scene --fixture DOC.json --out FILE.png [--a11y FILE.json] [--scale 1|2]
//   pyrvane-render-scene --list
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/command_line.h"
#include "fixture/harness.h"
#include "fixture/run.h"
#include "fixture/scenes.h"

namespace {

int fail(const pv::Error& error) {
    std::fprintf(stderr, "Error: %s\n", error.report().c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::string scene, fixture_doc, out, a11y_out;
    float scale = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string_view a = argv[i];
        const bool has_value = i + 1 < argc;
        if (a == "--list") {
            for (const fixture::Scene& s : fixture::scenes())
                std::printf("%.*s\n", static_cast<int>(s.name.size()), s.name.data());
            return 0;
        } else if (a == "--scene" && has_value) {
            scene = argv[++i];
        } else if (a == "--fixture" && has_value) {
            fixture_doc = argv[++i];
        } else if (a == "--out" && has_value) {
            out = argv[++i];
        } else if (a == "--a11y" && has_value) {
            a11y_out = argv[++i];
        } else if (a == "--scale" && has_value) {
            scale = std::strtof(argv[++i], nullptr);
        } else {
            std::fprintf(stderr,
                         "usage: pyrvane-render-scene (--scene NAME | --fixture DOC.json) --out FILE.png "
                         "[--a11y FILE.json] [--scale 1|2]\n");
            return 2;
        }
    }
    if (!(std::isfinite(scale) && scale >= app::kLeastScale && scale <= app::kLargestScale)) {
        std::fprintf(stderr, "Error: --scale requires 1 or 2\n");
        return 2;
    }
    if (!fixture_doc.empty()) {
        if (out.empty()) {
            std::fprintf(stderr, "Error: --out requires a PNG path\n");
            return 2;
        }
        auto done = fixture::run(fixture_doc, out, scale, a11y_out);
        return done.ok() ? 0 : fail(done.error());
    }
    const fixture::Scene* s = fixture::find_scene(scene);
    if (s == nullptr || out.empty()) {
        std::fprintf(stderr, "Error: unknown scene or missing --out (try --list)\n");
        return 2;
    }
    auto harness = fixture::Harness::start(scale);
    if (!harness) return fail(harness.error());
    fixture::RenderRequest req;
    req.size = s->size;
    req.scale = scale;
    auto rendered = (*harness)->render(req, [s](fixture::FrameContext& fc) { s->draw(fc); });
    if (!rendered) return fail(rendered.error());
    auto written = fixture::write_outputs(*rendered, out, a11y_out);
    return written.ok() ? 0 : fail(written.error());
}
