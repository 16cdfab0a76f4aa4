// Routines through the App without a window: over the real engine
// (PYRVANE_ENGINE) the editor's save creates a routine that the engine's
// list brings back and the editor closes, and the row's pause and delete
// reach the engine's store; over a fake engine killed while a save is
// pending, the screen says the outcome is unknown and the editor keeps its
// text.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>

#include "app/app.h"
#include "common/json/reader.h"
#include "real_engine_app.h"
#include "support/temp_dir.h"
#include "ui/routines/routine_editor.h"
#include "ui/routines/routine_rows.h"

#if defined(PV_ENGINE_PROGRAM)

namespace {

namespace fs = std::filesystem;
using app::Action;
using pv::json::Value;

class RoutinesEngine : public app_test::RealEngineApp {
protected:
    void SetUp() override { isolate_folders(); }
    void TearDown() override { a.reset(); }

    // A filled form of a new routine, open in the editor, with its save's id.
    void fill_form() {
        model::Form form = model::Form::default_form();
        form.name = "Nightly notes";
        form.prompt = "Copy the notes";
        form.cwd = fs::canonical(dir.path / "proj").string();
        form.timezone = "Europe/Berlin";
        form.hour = 7;
        form.minute = 5;
        form.open = true;
        form.operation_id = ui::routines::new_operation_id();
        a->ui.routine_form = form;
    }
    const Value* only_routine() { return a->model.routines.size() == 1 ? &a->model.routines[0] : nullptr; }
    // The pending request settled and the list says what `done` wants.
    bool settled(const std::function<bool()>& done) {
        return frames_until([&] { return !a->model.routine_pending && done(); });
    }
};

TEST_F(RoutinesEngine, SaveListPauseAndDelete) {
    start_app(dir.path / "app-local", nullptr);
    fill_form();
    a->apply_action(Action::RoutineCommand{ui::routines::save_command(a->ui.routine_form)});
    ASSERT_TRUE(a->model.routine_pending);
    EXPECT_TRUE(a->model.routine_pending->second);
    ASSERT_TRUE(settled([&] { return only_routine() != nullptr; }))
        << a->model.routine_error.value_or("no routine listed");
    EXPECT_FALSE(a->model.routine_error);
    EXPECT_FALSE(a->ui.routine_form.open) << "the answer to its own save closes the editor";
    const Value routine = *only_routine();
    EXPECT_EQ(routine.find_last("id")->as_string(), *a->ui.routine_form.operation_id);
    EXPECT_EQ(ui::routines::routine_title(routine), "Nightly notes");
    EXPECT_EQ(ui::routines::schedule_line(routine), "On · daily at 07:05 · Europe/Berlin");

    a->apply_action(Action::RoutineCommand{ui::routines::row_command(routine, "change", "pause")});
    ASSERT_TRUE(settled([&] { return only_routine() && !ui::routines::routine_enabled(*only_routine()); }))
        << a->model.routine_error.value_or("not paused");
    EXPECT_EQ(ui::routines::schedule_line(*only_routine()), "Paused · daily at 07:05 · Europe/Berlin");

    a->apply_action(Action::RoutineCommand{ui::routines::row_command(*only_routine(), "change", "delete")});
    ASSERT_TRUE(settled([&] { return a->model.routines.empty(); }))
        << a->model.routine_error.value_or("not deleted");
    EXPECT_FALSE(a->model.routine_error);
}

TEST_F(RoutinesEngine, AnEngineKilledDuringASaveLeavesTheEditorOpen) {
    // An engine that greets and then never answers (nor reads: the lines wait
    // in the pipe).
    const fs::path script = dir.path / "bin" / "silent-engine";
    const fs::path pid_file = dir.path / "engine.pid";
    // Other uses of the engine program (the hooks status check) fail at once.
    std::ofstream(script) << "#!/bin/sh\n[ \"$1\" = serve ] || exit 1\necho $$ > '" << pid_file.string()
                          << "'\necho '{\"type\":\"hello\",\"protocol\":3}'\nexec sleep 600\n";
    fs::permissions(script, fs::perms::owner_all);
    env.set("PYRVANE_ENGINE", script.string());
    start_app(dir.path / "app-local", nullptr);
    fill_form();
    a->apply_action(Action::RoutineCommand{ui::routines::save_command(a->ui.routine_form)});
    ASSERT_TRUE(a->model.routine_pending);

    std::ifstream in(pid_file);
    pid_t pid = 0;
    in >> pid;
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    ASSERT_TRUE(frames_until([&] { return !a->model.routine_pending; }));
    EXPECT_EQ(
        a->model.routine_error,
        std::optional<std::string>("The engine disconnected. Check the saved routines before retrying; the "
                                   "previous outcome is unknown."));
    EXPECT_TRUE(a->ui.routine_form.open);
    EXPECT_EQ(a->ui.routine_form.name, "Nightly notes");
}

}  // namespace

#endif
