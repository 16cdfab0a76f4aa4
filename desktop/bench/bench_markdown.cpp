// The cost of Markdown texts on the UI thread: a long chat of 500 messages of
// about 1 KB (emphasis, strong text, code spans, links) drawn at the bubble's
// content width in every frame, and one 100 KB message. Each is timed twice:
// parsing and laying out every frame (no cache), and through markdown::render
// in a GUI frame, which keeps laid-out blocks between frames, once with every
// block on screen and once in a panel 600 points high (blocks and rows out of
// sight are not painted).
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "ui/markdown/job.h"
#include "ui/markdown/render.h"
#include "ui/text/layout.h"
#include "ui/theme/fonts.h"
#include "ui/theme/style.h"

namespace {

constexpr int kMessages = 500;
constexpr int kFrames = 20;
constexpr float kBubbleWidth = 380 - 2 * 12 - 24 - 22;  // the agent bubble's content width

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

std::string message(int i, std::size_t bytes) {
    static const char* kPieces[] = {
        "The agent *updated* the parser ",
        "and ran `cargo test --all` ",
        "which **passed** on the first try; ",
        "see [the build log](https://ci.example.com/run/42) ",
        "for details, ",
        "then it read `src/main.rs` ",
        "and asked about ***the config***. ",
        "Next: <https://docs.example.com> ",
        "lists each option.\n",
    };
    std::string m;
    int k = i;
    while (m.size() < bytes) m += kPieces[k++ % 9];
    return m;
}

// Frames of the GUI context: each draws every text through markdown::render.
// height: the window's height in points; a tall one shows every block.
double render_frames(const std::vector<std::string>& texts, const markdown::MarkdownStyle& style,
                     float height) {
    auto frame = [&] {
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kBubbleWidth, height);
        io.DeltaTime = 1.0f / 60.0f;
        ImGui::NewFrame();
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(io.DisplaySize);
        ImGui::Begin("chat", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        for (const std::string& t : texts) markdown::render(t, style);
        ImGui::End();
        ImGui::Render();
    };
    // Two frames first: the sizes asked for are baked between them.
    for (int i = 0; i < 2; ++i) {
        frame();
        theme::active_bank()->bake_pending();
    }
    const auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) frame();
    return ms_since(t0) / kFrames;
}

double layout_frames(const std::vector<std::string>& texts, const markdown::MarkdownStyle& style) {
    std::size_t rows = 0;
    const auto t0 = Clock::now();
    for (int f = 0; f < kFrames; ++f) {
        for (const std::string& t : texts) {
            markdown::Job job = markdown::build_job(t, style);
            job.options.wrap_width = kBubbleWidth;
            rows += text::layout(std::move(job.sections), job.options).rows.size();
        }
    }
    const double ms = ms_since(t0) / kFrames;
    if (rows == 0) std::printf("no rows\n");
    return ms;
}

}  // namespace

int main() {
    theme::FontBank bank(1.0f);
    ImGuiContext* ctx = ImGui::CreateContext(bank.atlas());
    ImGui::SetCurrentContext(ctx);
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the window layer's renderer
    theme::install_fonts(ctx, bank, std::nullopt);
    markdown::MarkdownStyle style;
    style.colour = theme::white(230);

    std::vector<std::string> chat;
    std::size_t bytes = 0;
    for (int i = 0; i < kMessages; ++i) {
        chat.push_back(message(i, 1024));
        bytes += chat.back().size();
    }
    const std::vector<std::string> big = {message(7, 100 * 1024)};

    const double chat_raw = layout_frames(chat, style);
    const double chat_all = render_frames(chat, style, 1e6f);
    const double chat_panel = render_frames(chat, style, 600);
    const double big_raw = layout_frames(big, style);
    const double big_all = render_frames(big, style, 1e6f);
    const double big_panel = render_frames(big, style, 600);
    std::printf(
        "markdown: chat of %d messages (%zu KB) at %.0f points: %.2f ms/frame parsed and laid out; "
        "drawn through the block cache: %.2f ms/frame with every block on screen, %.2f ms/frame in a "
        "600-point panel\n",
        kMessages, bytes / 1024, kBubbleWidth, chat_raw, chat_all, chat_panel);
    std::printf(
        "markdown: one 100 KB message: %.2f ms/frame parsed and laid out; drawn through the block cache: "
        "%.2f ms/frame all on screen, %.2f ms/frame in a 600-point panel\n",
        big_raw, big_all, big_panel);
    ImGui::DestroyContext(ctx);
    return 0;
}
