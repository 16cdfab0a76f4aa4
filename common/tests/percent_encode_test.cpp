// Percent-encoding: letters and digits stay, the named characters stay, every
// other byte (UTF-8 bytes one by one) becomes upper-case "%XX".
#include "common/percent_encode.h"

#include <gtest/gtest.h>

namespace {

TEST(PercentEncode, Table) {
    struct Case {
        std::string_view bytes;
        std::string_view also_plain;
        std::string_view want;
    };
    const Case cases[] = {
        {"", "", ""},
        {"Az09", "", "Az09"},
        {"a b/c", "", "a%20b%2Fc"},
        {"a b/c", "/", "a%20b/c"},
        {"~._-", "-._~", "~._-"},
        {"é", "", "%C3%A9"},
        {std::string_view("\0\xff", 2), "", "%00%FF"},
        {"%", "", "%25"},
    };
    for (const Case& c : cases) EXPECT_EQ(pv::percent_encode(c.bytes, c.also_plain), c.want) << c.bytes;
}

}  // namespace
