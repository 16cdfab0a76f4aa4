// The three ways pictures reach the attachments (paste, drop, picker), run
// through the App's actions and workers on a temporary profile: what lands in
// the list, what the line under it says, and that a failure leaves the list
// as it was.
#include <gtest/gtest.h>

#include "app/app.h"
#include "app/app_support.h"
#include "app/fake_backends.h"
#include "picture_files.h"

namespace {

namespace fs = std::filesystem;
using namespace images_test;
using app::Action;

// A fresh App over a temporary profile with fake backends, plus a folder of inputs: real PNG and
// JPEG pictures, c.gif holding PNG bytes under a GIF name, scan.bmp as a BMP document, and
// notes.png holding a single byte that no decoder reads.
struct Fixture {
    app_test::Harness h;
    std::shared_ptr<app_test::FakeBackends> fake = std::make_shared<app_test::FakeBackends>();
    std::unique_ptr<app::App> a;
    fs::path files;

    Fixture() {
        // The fake is handed to the harness before make() builds the App from it, so the clipboard
        // and picker answers each row sets up reach that App.
        h.backends = fake;
        a = h.make();
        files = h.dir.path / "files";
        write(files / "a.png", png(picture(10, 10)));
        write(files / "b.jpg", jpeg(picture(12, 8)));
        write(files / "c.gif", png(picture(6, 6)));
        write(files / "scan.bmp", bmp(4, 4));
        write(files / "notes.png", {'n'});
    }
    // Every stored copy lands here under the profile; the rows check each new entry's parent
    // against this folder, never the inputs folder.
    fs::path screenshots() const { return h.local() / "screenshots"; }
    std::vector<std::string>& list() { return a->model.assistant.attachments; }
    std::string problem() const { return a->model.assistant.attach_problem.value_or("<none>"); }
    // Applies the action and runs frames until the worker's message was
    // applied (the compose focus moves on success; the problem line, or
    // the picker flag, on failure).
    void apply(Action action, const std::function<bool()>& applied) {
        // The action hands work to a worker, so its result reaches the model only through later
        // update() calls.
        a->apply_action(std::move(action));
        // Frames are polled for up to 20 seconds with a 1 ms sleep; on timeout the failure is
        // recorded but the method returns normally, so the row's checks still run and show what
        // arrived.
        for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
             std::chrono::steady_clock::now() < until;) {
            a->update();
            if (applied()) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << "the worker's message never came";
    }
    // Turns bare names into paths in the inputs folder, in the order given, so a row can name its
    // files briefly.
    std::vector<fs::path> paths(std::initializer_list<const char*> names) const {
        std::vector<fs::path> out;
        for (const char* n : names) out.push_back(files / n);
        return out;
    }
};

// One case: starting list length, the action to apply, the clipboard or picker answer to set
// first, how many entries get appended, whether the focus counter moves, and the exact problem
// line.
struct Row {
    const char* name;
    std::size_t before;  // attachments already there
    std::function<Action(Fixture&)> action;
    std::function<void(Fixture&)> setup;
    std::size_t added;    // new entries, from the end of the list
    bool focus;           // the composer takes the focus again
    std::string problem;  // "<none>" when the line is clear
};

// Each row builds its own Fixture, so no row sees files, attachments or fake answers left by
// another.
TEST(ImageActions, ResultsReachTheList) {
    const auto none = [](Fixture&) {};
    const Row rows[] = {
        {"a drop of pictures", 0,
         [](Fixture& f) {
             return Action(Action::AttachFiles{f.paths({"a.png", "b.jpg"})});
         },
         none, 2, true, "<none>"},
        {"a drop with a document adds the pictures silently", 0,
         [](Fixture& f) {
             return Action(Action::AttachFiles{f.paths({"scan.bmp", "a.png"})});
         },
         none, 1, true, "<none>"},
        {"a drop of documents only", 0,
         [](Fixture& f) { return Action(Action::AttachFiles{f.paths({"scan.bmp"})}); }, none, 0, false,
         "Only PNG, JPEG, GIF and WebP images can be added."},
        {"a drop with a file that is no picture", 1,
         [](Fixture& f) {
             return Action(Action::AttachFiles{f.paths({"a.png", "notes.png"})});
         },
         none, 0, false, "notes.png isn't a picture Pyrvane can read."},
        {"three dropped on four", 4,
         [](Fixture& f) {
             return Action(Action::AttachFiles{f.paths({"a.png", "b.jpg", "c.gif"})});
         },
         none, 2, true, "Up to 6 images on one message."},
        {"a pasted picture", 0, [](Fixture&) { return Action(Action::PastePicture{}); },
         [](Fixture& f) { f.fake->clipboard.picture = png(picture(40, 20)); }, 1, true, "<none>"},
        {"a pasted picture on six is stored but not added", 6,
         [](Fixture&) { return Action(Action::PastePicture{}); },
         [](Fixture& f) { f.fake->clipboard.picture = png(picture(40, 20)); }, 0, true,
         "Up to 6 images on one message."},
        {"pasted text", 0, [](Fixture&) { return Action(Action::PastePicture{}); },
         [](Fixture& f) { f.fake->clipboard.text = "hello"; }, 0, true, "<none>"},
        {"pasted documents", 0, [](Fixture&) { return Action(Action::PastePicture{}); },
         [](Fixture& f) { f.fake->clipboard.files = f.paths({"scan.bmp"}); }, 0, true, "<none>"},
        {"a truncated pasted picture", 2, [](Fixture&) { return Action(Action::PastePicture{}); },
         [](Fixture& f) { f.fake->clipboard.picture = cut(png(picture(40, 20, 30)), 60); }, 0, false,
         "the clipboard's picture couldn't be read"},
        {"chosen pictures", 0, [](Fixture&) { return Action(Action::PickImages{}); },
         [](Fixture& f) {
             f.fake->image_choice = f.paths({"c.gif", "a.png"});
         },
         2, true, "<none>"},
        {"a picker that returns no file", 0, [](Fixture&) { return Action(Action::PickImages{}); },
         [](Fixture& f) { f.fake->image_choice = std::vector<fs::path>{}; }, 0, true, "<none>"},
        {"a dismissed picker", 1, [](Fixture&) { return Action(Action::PickImages{}); },
         [](Fixture& f) { f.fake->image_choice = pv::Error("cancelled"); }, 0, false, "<none>"},
        {"a picker that failed", 1, [](Fixture&) { return Action(Action::PickImages{}); },
         [](Fixture& f) {
             pv::Error e("the file chooser (zenity) failed");
             e.causes = {"no display"};
             f.fake->image_choice = e;
         },
         0, false, "the file chooser (zenity) failed: no display"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Fixture f;
        r.setup(f);
        // Fills the list with made-up paths; with four there, three dropped pictures add only two
        // before reaching six, and the third brings the limit message.
        for (std::size_t i = 0; i < r.before; ++i) f.list().push_back("/old/" + std::to_string(i) + ".png");
        f.a->model.assistant.attach_problem = "earlier";
        const std::vector<std::string> old = f.list();
        // compose_focus is a counter; success bumps it by one, so the row compares against the
        // value read here.
        const std::uint64_t focus = f.a->model.compose_focus;
        // Waits for the marker to be replaced and the picker flag to drop; a dismissed picker
        // clears the line without moving the focus, and that still ends the wait.
        f.apply(r.action(f), [&] { return f.problem() != "earlier" && !f.a->windows.panel.picker_open; });
        EXPECT_EQ(f.problem(), r.problem);
        EXPECT_EQ(f.a->model.compose_focus, focus + (r.focus ? 1 : 0));
        ASSERT_EQ(f.list().size(), old.size() + r.added);
        // The existing entries stay unchanged at the front; new ones only append.
        EXPECT_TRUE(std::equal(old.begin(), old.end(), f.list().begin()));  // kept, in front
        for (std::size_t i = old.size(); i < f.list().size(); ++i) {
            const fs::path p = f.list()[i];
            EXPECT_EQ(p.parent_path(), f.screenshots());  // the copy, never the user's file
            EXPECT_TRUE(fs::exists(p));
        }
    }
}

// Removal edits the model at once, with no worker to wait for, and leaves the stored copy on disk.
TEST(ImageActions, RemoveKeepsTheStoredFile) {
    Fixture f;
    f.apply(Action::AttachFiles{f.paths({"a.png"})}, [&] { return !f.list().empty(); });
    ASSERT_EQ(f.list().size(), 1u);
    const std::string stored = f.list()[0];
    // The stored path is listed twice around another entry, so the expected list shows that every
    // matching entry goes and the others keep their order.
    f.list().push_back("/other.png");
    f.list().push_back(stored);
    f.a->model.assistant.attach_problem = "Up to 6 images on one message.";
    f.a->apply_action(Action::RemoveImage{stored});
    EXPECT_EQ(f.list(), std::vector<std::string>{"/other.png"});
    // Removing an image also clears the limit message, since the list has room again.
    EXPECT_FALSE(f.a->model.assistant.attach_problem);
    EXPECT_TRUE(fs::exists(stored));
}

}  // namespace
