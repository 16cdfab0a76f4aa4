// The fuzz targets' seeds and kept inputs (fuzz/corpus/<target> and
// fuzz/regressions/<target>) replayed through the same target functions, so
// a reader fault once found stays fixed without clang or libFuzzer.
#include "fuzz/replay.h"

#include "fuzz/target.h"

namespace {

using fuzz::replay;

TEST(FuzzReplay, DesktopRecords) { replay("desktop_records", fuzz::desktop_records); }

TEST(FuzzReplay, DesktopMarkdown) { replay("desktop_markdown", fuzz::desktop_markdown); }

TEST(FuzzReplay, DesktopEngineOutput) { replay("desktop_engine_output", fuzz::desktop_engine_output); }

TEST(FuzzReplay, DesktopFixtureDocument) {
    replay("desktop_fixture_document", fuzz::desktop_fixture_document);
}
TEST(FuzzReplay, DesktopUpdateTexts) { replay("desktop_update_texts", fuzz::desktop_update_texts); }
TEST(FuzzReplay, DesktopAskStream) { replay("desktop_ask_stream", fuzz::desktop_ask_stream); }
TEST(FuzzReplay, DesktopPictures) { replay("desktop_pictures", fuzz::desktop_pictures); }
TEST(FuzzReplay, DesktopSignInCallback) {
    replay("desktop_sign_in_callback", fuzz::desktop_sign_in_callback);
}

}  // namespace
