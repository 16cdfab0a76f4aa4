/*
 * Bodies of the image workers. All of them funnel their stored paths, or the failure, through
 * post, which turns them into exactly one ImagesLoaded message.
 */
#include "app/workers/image_workers.h"

#include "app/images/paste.h"
#include "app/images/store.h"

namespace worker {

namespace fs = std::filesystem;

namespace {

void post(const Sender& sender, pv::Result<std::vector<fs::path>> stored) {
    // out starts as an empty success, so an empty stored list still posts a success with no
    // images. On failure it is replaced by the error's full text.
    pv::Result<std::vector<images::AttachmentImage>> out = std::vector<images::AttachmentImage>{};
    if (!stored.ok()) {
        out = pv::Error(stored.error().full_text());
    } else {
        for (fs::path& path : *stored) out->push_back({std::move(path)});
    }
    sender.send(app::WorkerMessage::ImagesLoaded{std::move(out)});
}

}  // namespace

void paste_images(const Sender& sender, Backends& backends, const fs::path& screenshots) {
    post(sender, images::paste_clipboard_picture(backends.clipboard_offer(), screenshots));
}

void add_dropped_images(const Sender& sender, const std::vector<fs::path>& files,
                        const fs::path& screenshots) {
    post(sender, images::add_images(files, screenshots));
}

void pick_and_add_images(const Sender& sender, Backends& backends, const fs::path& screenshots) {
    auto chosen = backends.pick_images();
    // A failed or cancelled pick is posted as the failure, so the App hears back even when nothing
    // was chosen.
    if (!chosen.ok()) return post(sender, std::move(chosen).error());
    post(sender, images::add_images(*chosen, screenshots));
}

}  // namespace worker
