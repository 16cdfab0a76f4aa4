// Renders one scene of the widget gallery offscreen into a PNG file and its
// accessibility tree into a JSON file, through the fixture renderer's path.
//
//   pyrvane-render-scene --scene NAME --out FILE.png [--a11y FILE.json] [--scale 1|2]
//   pyrvane-render-scene --list
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fixture/harness.h"
#include "fixture/scenes.h"

int main(int argc, char** argv) {
    std::string scene, out, a11y_out;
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
        } else if (a == "--out" && has_value) {
            out = argv[++i];
        } else if (a == "--a11y" && has_value) {
            a11y_out = argv[++i];
        } else if (a == "--scale" && has_value) {
            scale = std::strtof(argv[++i], nullptr);
        } else {
            std::fprintf(
                stderr,
                "usage: pyrvane-render-scene --scene NAME --out FILE.png [--a11y FILE.json] [--scale 1|2]\n");
            return 2;
        }
    }
    const fixture::Scene* s = fixture::find_scene(scene);
    if (s == nullptr || out.empty() || scale <= 0) {
        std::fprintf(stderr, "Error: unknown scene or missing --out (try --list)\n");
        return 2;
    }
    auto harness = fixture::Harness::start(scale);
    if (!harness) {
        std::fprintf(stderr, "Error: %s\n", harness.error().full_text().c_str());
        return 1;
    }
    fixture::RenderRequest req;
    req.size = s->size;
    req.scale = scale;
    auto rendered = (*harness)->render(req, [s](fixture::FrameContext& fc) { s->draw(fc); });
    if (!rendered) {
        std::fprintf(stderr, "Error: %s\n", rendered.error().full_text().c_str());
        return 1;
    }
    auto written = fixture::write_outputs(*rendered, out, a11y_out);
    if (!written) {
        std::fprintf(stderr, "Error: %s\n", written.error().full_text().c_str());
        return 1;
    }
    return 0;
}
