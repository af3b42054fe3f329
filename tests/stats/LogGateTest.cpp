/*
 * Tests the level gate in front of the logging service: a closed level formats nothing, each level
 * word opens only its own level, and each argument wrapper prints its value with its declared
 * signedness and width. Every test captures through LogCapture, which sets the level word of every
 * logger while it lives.
 */
#include <gtest/gtest.h>

#include "LogCapture.h"
#include "Plinth/Testing.h"
#include "logging/LogGate.h"

namespace {

using namespace StatsRegistry;

class LogGate : public ::testing::Test {
protected:
    // Fetches the named logger through the out parameter, and every captured entry carries this
    // name.
    void SetUp() override { Plinth::Service::GetApp()->GetLogService()->GetLogger("LogGateTest", logger); }
    Plinth::Ref<Plinth::Service::Logger> logger;
};

TEST_F(LogGate, ClosedLevelFormatsNothing) {
    TestSupport::LogCapture capture(0);
    std::string text = "x";
    // The format count stays the same, which shows the gate stops a message before its arguments
    // are formatted and not only before the sink.
    const unsigned long before = Plinth::Testing::FormatCount();
    Log::Write(logger.Get(), Log::kWarning, "failed to convert %1 to int", Log::Str{text});
    Log::Write(logger.Get(), Log::kError, "failed to allocate SR GetStruct");
    Log::Write(logger.Get(), Log::kTrace, "attr list count %1", Log::UInt{3});
    EXPECT_EQ(Plinth::Testing::FormatCount(), before);
    EXPECT_TRUE(capture.Entries().empty());
}

TEST_F(LogGate, EachMaskOpensItsLevelOnly) {
    struct Case {
        uint32_t word;
        Log::Level open;
    } cases[] = {{0x40004, Log::kError}, {0x80008, Log::kWarning}, {0x400040, Log::kTrace},
                 {0x40000, Log::kError}, {0x8, Log::kWarning},     {0x400000, Log::kTrace}};
    // Each word carries one level, either in both halves or in one half alone. Either way, exactly
    // that level gets through.
    for (const auto& c : cases) {
        TestSupport::LogCapture capture(c.word);
        for (Log::Level level : {Log::kError, Log::kWarning, Log::kTrace}) {
            Log::Write(logger.Get(), level, "m %1", Log::Int{static_cast<int32_t>(level)});
        }
        auto entries = capture.Entries();
        ASSERT_EQ(entries.size(), 1u) << std::hex << c.word;
        EXPECT_EQ(entries[0].level, static_cast<uint32_t>(c.open));
        // The level is also the argument, so the text shows which of the three writes passed.
        EXPECT_EQ(entries[0].text, "m " + std::to_string(c.open));
        EXPECT_EQ(entries[0].logger, "LogGateTest");
    }
}

TEST_F(LogGate, ArgumentTypesFormatAsDeclared) {
    TestSupport::LogCapture capture;
    std::string name = "vmhba1";
    Log::Write(logger.Get(), Log::kWarning, "%1 %2 %3", Log::UInt{static_cast<uint32_t>(-1)}, Log::Int{-1},
               Log::ULong{~0ull});
    Log::Write(logger.Get(), Log::kWarning, "(%1:%2)", Log::ULong{7}, Log::Str{name});
    // A null logger is dropped before it reaches the sink, so only two texts are captured.
    Log::Write(nullptr, Log::kWarning, "dropped");
    EXPECT_EQ(capture.Texts(), (std::vector<std::string>{"4294967295 -1 18446744073709551615", "(7:vmhba1)"}));
}

}  // namespace
