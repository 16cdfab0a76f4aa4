// Reading a selection as a requestor, on a display of the test's own: small
// and INCR answers from xclip, no owner, a refused target, an owner that
// never answers and one that stops in the middle of an INCR transfer.
#include "platform/desktop/x11_selection.h"

#include <gtest/gtest.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

#include "support/clipboard_owner.h"
#include "support/own_xvfb.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
using desktop_test::OwnXvfb;

// Two seconds for answers the owner gives at once; the INCR test allows 10 s for 6 MiB, and the
// failure cases use 200 ms and 500 ms so they end quickly.
constexpr auto kDeadline = 2000ms;

// The fixed seed 7 makes every call of the same length give the same bytes, so a failure repeats
// from run to run; each draw keeps only its low 8 bits.
std::string random_bytes(std::size_t n) {
    std::mt19937 gen(7);
    std::string out(n, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xff);
    return out;
}

std::string text_of(const platform::SelectionData& d) { return std::string(d.bytes.begin(), d.bytes.end()); }

// Each test gets a display of its own, a folder for the files xclip serves, and a connection
// opened in SetUp; members are destroyed in reverse order, so the connection closes before the
// display stops.
class X11Selection : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xvfb_.running()) << xvfb_.failure();
        auto x = platform::XcbConnection::open(xvfb_.display());
        ASSERT_TRUE(x.ok()) << x.error().message;
        x_ = std::move(*x);
    }
    // A reader made after the owner took the selection.
    std::unique_ptr<platform::SelectionReader> reader() {
        // EXPECT rather than ASSERT because this returns a value; callers ASSERT on the pointer,
        // which is null when opening failed.
        auto r = platform::SelectionReader::open(*x_, "CLIPBOARD");
        EXPECT_TRUE(r.ok()) << r.error().message;
        return r.ok() ? std::move(*r) : nullptr;
    }
    // The caller must keep the returned child for as long as the selection has to stay owned.
    platform::BackgroundChild xclip(const std::string& type, const std::string& bytes) {
        const auto file = dir_.path / "content";
        desktop_test::write_file(file, bytes);
        auto child = desktop_test::start_xclip(xvfb_.display(), type, file);
        if (!child.ok()) ADD_FAILURE() << child.error().message;
        return std::move(*child);
    }

    OwnXvfb xvfb_;
    desktop_test::TempDir dir_;
    std::unique_ptr<platform::XcbConnection> x_;
};

// The 8-byte PNG signature plus 3000 bytes fits in one property, so the answer is not incremental
// and comes in format 8; the target list must be TARGETS then image/png, in that order.
TEST_F(X11Selection, SmallAnswersComeWhole) {
    const std::string png = "\x89PNG\r\n\x1a\n" + random_bytes(3000);
    auto owner = xclip("image/png", png);
    auto r = reader();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has_owner());

    auto targets = r->targets(kDeadline);
    ASSERT_TRUE(targets.ok()) << targets.error().message;
    EXPECT_EQ(*targets, (std::vector<std::string>{"TARGETS", "image/png"}));

    auto got = r->fetch("image/png", kDeadline);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_FALSE(got->incremental);
    EXPECT_EQ(got->format, 8);
    EXPECT_EQ(text_of(*got), png);

    // Asking again gives the same.
    auto again = r->fetch("image/png", kDeadline);
    ASSERT_TRUE(again.ok()) << again.error().message;
    EXPECT_EQ(text_of(*again), png);
}

TEST_F(X11Selection, LargeAnswersArriveWholeInChunks) {
    // Beyond what xclip sends in one property, so it answers with INCR.
    const std::string big = random_bytes(6u << 20);
    auto owner = xclip("image/png", big);
    auto r = reader();
    ASSERT_TRUE(r);
    // The longer deadline has to cover the whole transfer, chunk after chunk.
    auto got = r->fetch("image/png", 10s);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_TRUE(got->incremental);
    ASSERT_EQ(got->bytes.size(), big.size());
    // Comparing with == inside EXPECT_TRUE keeps gtest from printing two 6 MiB strings on a
    // failure.
    EXPECT_TRUE(text_of(*got) == big);
}

// Nothing took CLIPBOARD on this fresh display, so fetch fails with this text instead of waiting
// out the deadline.
TEST_F(X11Selection, NoOwnerFailsAtOnce) {
    auto r = reader();
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->has_owner());
    auto got = r->fetch("TARGETS", kDeadline);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "nobody owns the selection");
}

TEST_F(X11Selection, AnOwnerThatNeverAnswersRunsOutOfTime) {
    desktop_test::SilentClipboardOwner owner(xvfb_.display());
    ASSERT_TRUE(owner.ok()) << owner.failure();
    auto r = reader();
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->has_owner());
    auto got = r->targets(200ms);
    ASSERT_FALSE(got.ok());
    EXPECT_EQ(got.error().message, "no answer for TARGETS in time");
}

// An owner that answers TARGETS and starts an INCR transfer of image/png, then
// sends `chunks` and never the closing empty chunk: it stops after them, or
// with `endless` sends them again and again.
class StallingOwner {
public:
    // Takes CLIPBOARD from a 1 x 1 input-only window on a connection of its own, flushing before
    // the thread starts; if the connection fails it returns early with x_ null, so ok() is false
    // and no thread runs.
    StallingOwner(const std::string& display, std::vector<std::string> chunks, bool endless)
        : chunks_(std::move(chunks)), endless_(endless) {
        auto x = platform::XcbConnection::open(display);
        if (!x.ok()) return;
        x_ = std::move(*x);
        window_ = xcb_generate_id(x_->get());
        xcb_create_window(x_->get(), XCB_COPY_FROM_PARENT, window_, x_->root(), 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
        targets_ = x_->atom("TARGETS");
        png_ = x_->atom("image/png");
        incr_ = x_->atom("INCR");
        xcb_set_selection_owner(x_->get(), window_, x_->atom("CLIPBOARD"), XCB_CURRENT_TIME);
        xcb_flush(x_->get());
        thread_ = std::thread([this] { serve(); });
    }
    // serve() waits at most 20 ms per poll before reading stop_ again, so the join returns soon
    // after stop_ is set.
    ~StallingOwner() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    bool ok() const { return x_ != nullptr; }

private:
    // With an empty event mask X delivers the event to the client that made the requestor window;
    // a property of NONE tells the requestor the target is refused.
    void notify(const xcb_selection_request_event_t& req, xcb_atom_t property) {
        xcb_selection_notify_event_t ev{};
        ev.response_type = XCB_SELECTION_NOTIFY;
        ev.time = req.time;
        ev.requestor = req.requestor;
        ev.selection = req.selection;
        ev.target = req.target;
        ev.property = property;
        xcb_send_event(x_->get(), 0, req.requestor, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char*>(&ev));
    }
    // requestor and property remember the latest image/png transfer; next indexes the chunk to
    // send at the following deletion.
    void serve() {
        xcb_window_t requestor = XCB_WINDOW_NONE;
        xcb_atom_t property = XCB_ATOM_NONE;
        std::size_t next = 0;
        while (!stop_) {
            xcb_generic_event_t* e = xcb_poll_for_event(x_->get());
            if (e == nullptr) {
                pollfd pfd{xcb_get_file_descriptor(x_->get()), POLLIN, 0};
                ::poll(&pfd, 1, 20);
                continue;
            }
            // The 0x7f mask clears the bit marking events sent by another client, so they match
            // the same kinds as server events.
            const std::uint8_t kind = e->response_type & 0x7f;
            if (kind == XCB_SELECTION_REQUEST) {
                const auto& req = *reinterpret_cast<xcb_selection_request_event_t*>(e);
                if (req.target == targets_) {
                    const xcb_atom_t list[] = {targets_, png_};
                    xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, req.requestor, req.property,
                                        XCB_ATOM_ATOM, 32, 2, list);
                    notify(req, req.property);
                } else if (req.target == png_) {
                    // PropertyNotify is selected on the requestor's window before INCR is
                    // announced, so the requestor's deletion of the INCR property, its request for
                    // the first chunk, is seen.
                    const std::uint32_t size = 1u << 20;
                    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
                    xcb_change_window_attributes(x_->get(), req.requestor, XCB_CW_EVENT_MASK, &events);
                    xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, req.requestor, req.property, incr_,
                                        32, 1, &size);
                    notify(req, req.property);
                    requestor = req.requestor;
                    property = req.property;
                } else {
                    notify(req, XCB_ATOM_NONE);
                }
            } else if (kind == XCB_PROPERTY_NOTIFY) {
                const auto& p = *reinterpret_cast<xcb_property_notify_event_t*>(e);
                // With endless the index wraps to 0 before the check, so the chunks repeat for
                // ever; without it, next stays at the end and the closing empty chunk is never
                // sent.
                if (endless_ && next == chunks_.size()) next = 0;
                // Each deletion of the transfer property means the previous chunk was read; other
                // property changes are ignored.
                if (p.window == requestor && p.atom == property && p.state == XCB_PROPERTY_DELETE &&
                    next < chunks_.size()) {
                    const std::string& chunk = chunks_[next++];
                    xcb_change_property(x_->get(), XCB_PROP_MODE_REPLACE, requestor, property, png_, 8,
                                        static_cast<std::uint32_t>(chunk.size()), chunk.data());
                }
            }
            // Each event from xcb_poll_for_event is freed here; the flush sends any property
            // change made for it.
            std::free(e);
            xcb_flush(x_->get());
        }
    }

    std::vector<std::string> chunks_;
    bool endless_;
    std::unique_ptr<platform::XcbConnection> x_;
    xcb_window_t window_ = XCB_WINDOW_NONE;
    xcb_atom_t targets_ = XCB_ATOM_NONE, png_ = XCB_ATOM_NONE, incr_ = XCB_ATOM_NONE;
    // Atomic because the destructor writes it on the test's thread while serve() reads it on its
    // own.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

TEST_F(X11Selection, AnIncrTransferThatDoesNotEndRunsOutOfTime) {
    // Whether the owner stops before its first chunk, after some, or sends
    // chunks for ever, the deadline covers the whole transfer.
    const struct {
        std::vector<std::string> chunks;
        bool endless;
    } cases[] = {{{}, false}, {{"abc", "def"}, false}, {{"abc"}, true}};
    for (const auto& [chunks, endless] : cases) {
        SCOPED_TRACE(::testing::Message() << chunks.size() << " chunks, endless " << endless);
        StallingOwner owner(xvfb_.display(), chunks, endless);
        ASSERT_TRUE(owner.ok());
        ASSERT_TRUE(desktop_test::wait_for_clipboard_owner(xvfb_.display()));
        auto r = reader();
        ASSERT_TRUE(r);
        auto targets = r->targets(kDeadline);
        ASSERT_TRUE(targets.ok()) << targets.error().message;
        EXPECT_EQ(*targets, (std::vector<std::string>{"TARGETS", "image/png"}));
        // A target it does not offer is refused, and the reader stays usable.
        auto refused = r->fetch("UTF8_STRING", kDeadline);
        ASSERT_FALSE(refused.ok());
        EXPECT_EQ(refused.error().message, "the owner refused UTF8_STRING");
        // One error text for all three cases, even the endless one where chunks keep coming, shows
        // the 500 ms covers the whole transfer, not each chunk.
        auto got = r->fetch("image/png", 500ms);
        ASSERT_FALSE(got.ok());
        EXPECT_EQ(got.error().message, "image/png did not arrive whole in time");
    }
}

}  // namespace
