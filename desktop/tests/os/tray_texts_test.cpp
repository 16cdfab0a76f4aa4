// The texts the tray hands to the desktop: menu labels, notification titles
// and bodies (cut in UTF-16 units, never inside a character; markup escaped
// only for servers that read it).
#include <gtest/gtest.h>

#include "os/tray/icon.h"
#include "os/tray/texts.h"

namespace {

TEST(TrayTexts, MenuLabels) {
    struct Row {
        std::string in, out;
    } rows[] = {
        {"Settings\u2026", "Settings\u2026"},
        {"a_b", "a__b"},
        {"__", "____"},
        {"two\nlines", "two lines"},
        {"dos\r\nline", "dos line"},
        {"old\rmac", "old mac"},
        {"\n", " "},
        {"bad \xFF byte", "bad \uFFFD byte"},
        {"", ""},
    };
    for (const Row& r : rows) EXPECT_EQ(os::menu_label(r.in), r.out) << r.in;
}

TEST(TrayTexts, NotificationTitleAndBody) {
    const std::string a70(70, 'a');
    const std::string x300(300, 'x');
    const std::string emoji = "\U0001F600";  // two UTF-16 units
    struct Row {
        const char* name;
        std::string title, body;
        bool markup;
        std::string want_title, want_body;
    } rows[] = {
        {"empty body is one space", "t", "", true, "t", " "},
        {"70 characters keep 63", a70, "b", false, std::string(63, 'a'), "b"},
        {"a long body keeps 255 units", "t", x300, false, "t", std::string(255, 'x')},
        {"10,000 characters", "t", std::string(10'000, 'q'), false, "t", std::string(255, 'q')},
        {"a cut never splits a pair", std::string(62, 'a') + emoji, "b", false, std::string(62, 'a'), "b"},
        {"a pair that fits stays", std::string(61, 'a') + emoji, "b", false, std::string(61, 'a') + emoji,
         "b"},
        {"markup escaped for a markup server", "<b>", "<b>Tom & Jerry</b>", true, "<b>",
         "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;"},
        {"markup kept for a plain server", "t", "<b>x</b> & y", false, "t", "<b>x</b> & y"},
        // The cut counts the text as written, before entities lengthen it.
        {"escaping after the cut", "t", std::string(254, 'a') + "<>", true, "t",
         std::string(254, 'a') + "&lt;"},
        {"ill-formed bytes", "a\xC3", "\xFF", false, "a\uFFFD", "\uFFFD"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(os::notification_title(r.title), r.want_title);
        EXPECT_EQ(os::notification_body(r.body, r.markup), r.want_body);
    }
}

TEST(TrayTexts, IconIsTheLogoAt32) {
    std::vector<std::uint8_t> argb = os::tray_icon_argb();
    ASSERT_EQ(argb.size(), 32u * 32u * 4u);
    // Alpha comes first: some pixel is opaque.
    bool opaque = false;
    for (std::size_t i = 0; i < argb.size(); i += 4) opaque |= argb[i] == 255;
    EXPECT_TRUE(opaque);
}

}  // namespace
