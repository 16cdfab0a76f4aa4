// The driver socket probe: nobody there, and a server that is up.
#include "computer/driver_probe.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "platform/local_socket.h"
#include "support/temp_dir.h"

namespace {

TEST(DriverProbe, NobodyThereAndAServerUp) {
    testing_support::TempDir tmp;
    const auto path = platform::socket_path(tmp.path(), "cua-driver-probe");
    auto none = computer::probe_driver_socket(path);
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error().sys_errno, ENOENT);

    auto listener = platform::LocalListener::listen_first(tmp.path(), "cua-driver-probe");
    ASSERT_TRUE(listener.ok()) << listener.error().full_text();
    EXPECT_TRUE(computer::probe_driver_socket(path).ok());
    // The probe left nothing open: the server reads the end of its stream.
    auto client = listener->accept();
    ASSERT_TRUE(client.ok());
    char c = 0;
    auto got = client->read_some(&c, 1);
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(*got, 0u);
}

}  // namespace
