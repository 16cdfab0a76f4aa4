// The drag-and-drop proxy on a display of the test's own: a window of the
// test is served, and a drag source that finds it as a file manager does
// (its XdndProxy) drags over it, leaves, drops, or goes away mid-drag.
#include "os/x11/xdnd_proxy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "support/own_xvfb.h"
#include "support/programs.h"
#include "support/xdnd_source.h"

namespace {

using namespace std::chrono_literals;
using desktop_test::OwnXvfb;
using desktop_test::wait_until;
using desktop_test::XdndSource;

class XdndProxyTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.running()) << xvfb_.failure();
        auto x = platform::XcbConnection::open(xvfb_.display());
        ASSERT_TRUE(x.ok()) << x.error().message;
        x_ = std::move(*x);
        // The served window: a mapped window at (100, 100), 200 x 150, that
        // takes drags itself too (as the toolkit's windows say).
        window_ = xcb_generate_id(x_->get());
        xcb_create_window(x_->get(), XCB_COPY_FROM_PARENT, window_, x_->root(), 100, 100, 200, 150, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        const std::uint32_t version = 5;
        xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, window_, x_->atom("XdndAware"), XCB_ATOM_ATOM,
                            32, 1, &version);
        xcb_map_window(x_->get(), window_);
        xcb_flush(x_->get());
        auto proxy = os::XdndProxy::start([this] { ++changes_; }, xvfb_.display());
        ASSERT_TRUE(proxy.ok()) << proxy.error().full_text();
        proxy_ = std::move(*proxy);
        proxy_->serve(window_);
    }

    // A source of `uri_list` offering `types` that has found the served
    // window through its proxy.
    std::unique_ptr<XdndSource> source(const std::string& uri_list,
                                       std::vector<std::string> types = XdndSource::file_types()) {
        auto s = XdndSource::open(xvfb_.display(), uri_list, std::move(types));
        EXPECT_TRUE(s.ok()) << s.error().full_text();
        if (!s.ok()) return nullptr;
        // The proxy names itself on the served window once its thread ran.
        pv::Status found = pv::Error("not looked");
        EXPECT_TRUE(wait_until(
            [&] {
                found = (*s)->find_target(150, 150);
                return found.ok() && (*s)->receiver() == proxy_->proxy_window();
            },
            10s))
            << (found.ok() ? "the drags go to the window itself" : found.error().full_text());
        EXPECT_EQ((*s)->target(), window_);
        return std::move(*s);
    }

    bool over() const { return proxy_->files_over(window_); }

    OwnXvfb xvfb_;
    std::unique_ptr<platform::XcbConnection> x_;
    xcb_window_t window_ = 0;
    std::atomic<int> changes_{0};
    std::unique_ptr<os::XdndProxy> proxy_;
};

TEST_F(XdndProxyTest, FilesHeldOverTheWindowUntilTheyLeave) {
    auto s = source("file:///tmp/a.png\r\n");
    ASSERT_TRUE(s);
    EXPECT_FALSE(over());
    auto accepted = s->enter(150, 150);
    ASSERT_TRUE(accepted.ok()) << accepted.error().full_text();
    EXPECT_TRUE(*accepted);
    EXPECT_TRUE(wait_until([&] { return over(); }, 10s));
    EXPECT_GE(changes_.load(), 1);
    EXPECT_FALSE(proxy_->files_over(window_ + 1));  // another window: no files over it
    auto moved = s->move(160, 170);
    ASSERT_TRUE(moved.ok()) << moved.error().full_text();
    EXPECT_TRUE(*moved);
    EXPECT_TRUE(over());
    s->leave();
    EXPECT_TRUE(wait_until([&] { return !over(); }, 10s));
    EXPECT_TRUE(proxy_->take_drops(window_).empty());
    EXPECT_EQ(s->conversions(), 0);  // nothing is read before a drop
}

// What a drop gives: the local files of the list, decoded, in order; a drop
// that names none, or a drag that offers no file list, is refused.
TEST_F(XdndProxyTest, ADropGivesItsLocalFiles) {
    struct Case {
        const char* name;
        std::string uri_list;
        std::vector<std::string> types;
        bool accepted;
        std::vector<std::string> files;
    };
    const std::vector<Case> cases = {
        {"two files, one with a space, and an address",
         "file:///tmp/drop%20me.png\r\nhttps://example.com/b.png\r\nfile://localhost/tmp/c.jpg\r\n",
         XdndSource::file_types(),
         true,
         {"/tmp/drop me.png", "/tmp/c.jpg"}},
        {"three types or fewer, in the message itself",
         "file:///tmp/a.png\n",
         {"text/uri-list"},
         true,
         {"/tmp/a.png"}},
        {"only addresses", "https://example.com/b.png\r\n", XdndSource::file_types(), true, {}},
        {"no file list offered", "file:///tmp/a.png\r\n", {"UTF8_STRING", "text/plain"}, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto s = source(c.uri_list, c.types);
        ASSERT_TRUE(s);
        auto accepted = s->enter(150, 150);
        ASSERT_TRUE(accepted.ok()) << accepted.error().full_text();
        EXPECT_EQ(*accepted, c.accepted);
        EXPECT_EQ(wait_until([&] { return over(); }, c.accepted ? 10s : 1s), c.accepted);
        auto taken = s->drop();
        ASSERT_TRUE(taken.ok()) << taken.error().full_text();
        EXPECT_EQ(*taken, !c.files.empty());
        EXPECT_FALSE(over());
        const auto drops = proxy_->take_drops(window_);
        if (c.files.empty()) {
            EXPECT_TRUE(drops.empty());
        } else {
            ASSERT_EQ(drops.size(), 1u);
            EXPECT_EQ(drops[0], c.files);
        }
        EXPECT_EQ(s->conversions(), c.accepted ? 1 : 0);
        EXPECT_TRUE(proxy_->take_drops(window_).empty());  // taken once
    }
}

TEST_F(XdndProxyTest, ASourceThatGoesAwayMidDragEndsIt) {
    auto s = source("file:///tmp/a.png\r\n");
    ASSERT_TRUE(s);
    auto accepted = s->enter(150, 150);
    ASSERT_TRUE(accepted.ok()) << accepted.error().full_text();
    ASSERT_TRUE(wait_until([&] { return over(); }, 10s));
    s.reset();  // its window is destroyed without a leave
    EXPECT_TRUE(wait_until([&] { return !over(); }, 10s));
}

TEST_F(XdndProxyTest, ServingAnotherWindowTakesTheProxyOffTheFirst) {
    const xcb_window_t other = xcb_generate_id(x_->get());
    xcb_create_window(x_->get(), XCB_COPY_FROM_PARENT, other, x_->root(), 400, 100, 100, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_flush(x_->get());
    const xcb_atom_t proxy_atom = x_->atom("XdndProxy");
    ASSERT_TRUE(
        wait_until([&] { return x_->property(window_, proxy_atom, XCB_ATOM_WINDOW).has_value(); }, 10s));
    proxy_->serve(other);
    EXPECT_TRUE(wait_until(
        [&] {
            auto on_other = x_->property(other, proxy_atom, XCB_ATOM_WINDOW);
            return !x_->property(window_, proxy_atom, XCB_ATOM_WINDOW) && on_other &&
                   on_other->card32() == std::vector<std::uint32_t>{proxy_->proxy_window()};
        },
        10s));
    // Ended, the proxy leaves the served window to take its drags itself.
    proxy_.reset();
    EXPECT_TRUE(
        wait_until([&] { return !x_->property(other, proxy_atom, XCB_ATOM_WINDOW).has_value(); }, 10s));
}

}  // namespace
