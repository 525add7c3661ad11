// The link's helpers: Windows COM names, the response-timeout split and the baud-rate check.
#include <gtest/gtest.h>

#include "link.h"

namespace {

TEST(WindowsComName, OneDigitPlainTwoDigitsWithDevicePrefix) {
    struct Case {
        int port;
        const char* name;
    };
    const Case cases[] = {
        {1, "COM1"}, {9, "COM9"}, {10, "\\\\.\\COM10"}, {25, "\\\\.\\COM25"}, {99, "\\\\.\\COM99"}};
    for (const Case& c : cases) EXPECT_EQ(quillon::WindowsComName(c.port), c.name) << c.port;
    // the prefix is exactly backslash, backslash, full stop, backslash
    EXPECT_EQ(quillon::WindowsComName(10).substr(0, 4), std::string({'\\', '\\', '.', '\\'}));
}

TEST(SplitTimeout, MillisecondsIntoSecondsAndMicroseconds) {
    struct Case {
        int ms;
        uint32_t sec, usec;
    };
    const Case cases[] = {{100, 0, 100000},
                          {2000, 2, 0},
                          {999, 0, 999000},
                          {1500, 1, 500000},
                          {60000, 60, 0},
                          // past 35 minutes the microseconds no longer fit in 32 bits
                          {3000000, 3000, 0},
                          {2147483647, 2147483, 647000}};
    for (const Case& c : cases) {
        quillon::ResponseTimeout t = quillon::SplitTimeout(c.ms);
        EXPECT_EQ(t.sec, c.sec) << c.ms;
        EXPECT_EQ(t.usec, c.usec) << c.ms;
    }
}

TEST(IsKnownBaudRate, RatesOfTheSetupPageAndNoOthers) {
    for (int baud : {9600, 19200, 38400, 57600, 115200, 1200, 230400})
        EXPECT_TRUE(quillon::IsKnownBaudRate(baud)) << baud;
    for (int baud : {0, -9600, 12345, 14400, 2000000, 38401})
        EXPECT_FALSE(quillon::IsKnownBaudRate(baud)) << baud;
}

}  // namespace
