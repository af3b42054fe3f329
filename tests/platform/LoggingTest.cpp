/*
 * Tests the platform log service: how LogInternal fills numbered placeholders, which level number
 * each entry carries, and how named loggers share and change their level words. SetUp routes every
 * entry into the fixture's vector through a sink and opens all levels of the "LoggingTest" logger.
 * TearDown removes the sink again.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "Plinth/Service.h"

namespace {

using Plinth::PrintFormatter;
using Plinth::Service::Logger;
using Entry = std::tuple<std::string, uint32_t, std::string>;

class Logging : public ::testing::Test {
protected:
    void SetUp() override {
        service()->SetSink([this](const std::string& l, uint32_t level, const std::string& text) {
            entries.emplace_back(l, level, text);
        });
        service()->GetLogger("LoggingTest", logger);
        // All bits are set so every call below passes the level check whatever its level.
        logger->SetLevels(0xffffffffu);
    }
    void TearDown() override { service()->SetSink({}); }
    static Plinth::Service::LogService* service() { return Plinth::Service::GetApp()->GetLogService(); }

    Plinth::Ref<Logger> logger;
    std::vector<Entry> entries;
};

TEST_F(Logging, ArgumentsReplacePlaceholdersInOrder) {
    std::string text = "disk1";
    Plinth::Service::LogInternal(logger.Get(), Logger::LOG_WARNING, "no argument %1");
    Plinth::Service::LogInternal(logger.Get(), Logger::LOG_WARNING, "one %1.", PrintFormatter::FormatInt(-5));
    Plinth::Service::LogInternal(logger.Get(), Logger::LOG_ERROR, "%2 then %1", PrintFormatter::FormatUInt(4294967295u),
                                 PrintFormatter::FormatSTLString(text));
    Plinth::Service::LogInternal(logger.Get(), Logger::LOG_TRACE, "(%1:%2): %3 %4 100%",
                                 PrintFormatter::FormatULong(18446744073709551615ull),
                                 PrintFormatter::FormatSTLString(text), PrintFormatter::FormatInt(0));
    // A placeholder without an argument stays as written, %2 may come before %1, and a lone % is
    // kept; warning arrives as 8, error as 4 and trace as 64.
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0], Entry("LoggingTest", 8, "no argument %1"));
    EXPECT_EQ(entries[1], Entry("LoggingTest", 8, "one -5."));
    EXPECT_EQ(entries[2], Entry("LoggingTest", 4, "disk1 then 4294967295"));
    EXPECT_EQ(entries[3], Entry("LoggingTest", 64, "(18446744073709551615:disk1): 0 %4 100%"));
}

// One logger per name, each with its own level word: new ones take the default, SetAllLevels
// sets every one.
TEST_F(Logging, LoggersAndTheirLevelWords) {
    Plinth::Ref<Logger> again, other;
    service()->GetLogger("LoggingTest", again);
    EXPECT_EQ(again.Get(), logger.Get());
    // Only loggers created after this call take 0x40; the existing one keeps all bits.
    service()->SetDefaultLevels(0x40);
    service()->GetLogger("LoggingTestOther", other);
    EXPECT_EQ(other->GetName(), "LoggingTestOther");
    EXPECT_EQ(other->GetLevels(), 0x40u);
    EXPECT_EQ(logger->GetLevels(), 0xffffffffu);
    service()->SetAllLevels(0x8);
    EXPECT_EQ(other->GetLevels(), 0x8u);
    EXPECT_EQ(logger->GetLevels(), 0x8u);
    // The default stays 0x40, and every logger is left at error and warning for whatever runs next
    // in the process.
    service()->SetAllLevels(Logger::LOG_ERROR | Logger::LOG_WARNING);
}

}  // namespace
