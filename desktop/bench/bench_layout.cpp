// Two costs of the look on the UI thread: laying out 100 paragraphs of about
// 1 KB each at the panel's width (as one frame of a long thread does), and
// the first frame's picture loading (decoding the embedded pictures, the
// logo's shadow and idle forms, the three SVG marks, and their upload as
// textures when a display is there).
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "os/window_system.h"
#include "ui/assets/assets.h"
#include "ui/text/layout.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace {

constexpr int kParagraphs = 100;
constexpr int kFrames = 50;
constexpr float kPanelWidth = 380 - 2 * 16;  // the panel's content width

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string paragraph(int i) {
    static const char* kWords[] = {"the",    "agent",   "updated", "parser", "tests",  "and",   "folder",
                                   "config", "—",       "request", "“done”", "reply",  "build", "passes",
                                   "while",  "reading", "files…",  "queue",  "worker", "state"};
    std::string p;
    int w = i;
    while (p.size() < 1024) {
        p += kWords[w++ % 20];
        p += ' ';
    }
    return p;
}

class NullSink : public assets::TextureSink {
public:
    assets::Texture create(std::string_view, const assets::Image& img) override {
        return {nullptr, img.width, img.height};
    }
};

}  // namespace

int main() {
    // Layout: the body text at the panel width, fonts baked first.
    theme::FontBank bank(1.0f);
    ImGuiContext* ctx = ImGui::CreateContext(bank.atlas());
    ImGui::SetCurrentContext(ctx);
    theme::install_fonts(ctx, bank, std::nullopt);
    std::vector<std::string> paragraphs;
    for (int i = 0; i < kParagraphs; ++i) paragraphs.push_back(paragraph(i));
    text::Options opt;
    opt.wrap_width = kPanelWidth;
    std::size_t rows = 0;
    const auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
        for (const std::string& p : paragraphs) {
            rows += text::layout({text::Span{p, theme::Face::Regular, 12.5f, theme::white(255)}}, opt)
                        .rows.size();
        }
    }
    const double per_frame = ms_since(t0) / kFrames;
    std::printf("layout: %d paragraphs of 1 KB at %.0f points, %zu rows, %.2f ms/frame\n", kParagraphs,
                kPanelWidth, rows / kFrames, per_frame);
    ImGui::DestroyContext(ctx);

    // First-frame pictures: through OpenGL when a display is there.
    auto sys = os::WindowSystem::start(1.0f);
    const auto t1 = Clock::now();
    pv::Result<assets::Assets> loaded = pv::Error("not loaded");
    const char* where = "decode only, no display";
    if (sys.ok()) {
        (*sys)->make_anchor_current();
        loaded = assets::load_images((*sys)->textures());
        where = "decode and upload";
    } else {
        NullSink sink;
        loaded = assets::load_images(sink);
    }
    const double load_ms = ms_since(t1);
    if (!loaded.ok()) {
        std::printf("images: failed: %s\n", loaded.error().full_text().c_str());
        return 1;
    }
    std::printf("images: first frame, %zu kind pictures + logo, shadow, idle + 3 marks (%s), %.1f ms\n",
                loaded->harness.size(), where, load_ms);
    return 0;
}
