// vljournal: the recorded entries, the stable stderr line and the
// QBX_JOURNAL file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "qbxhost.h"
#include "vljournal.h"

namespace {

std::string readFile(const std::string& path) {
    // Binary mode, so line ends are compared byte for byte.
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class RuntimeJournal : public testing::Test {
protected:
    void SetUp() override {
        qbxhost::reset();
        // No test writes a journal file unless it sets the path itself; TearDown clears it again
        // for the tests that follow.
        unsetenv("QBX_JOURNAL");
    }
    void TearDown() override { unsetenv("QBX_JOURNAL"); }
};

TEST_F(RuntimeJournal, RecordsEchoesAndAppendsTheStableLine) {
    const std::string path = testing::TempDir() + "runtime_journal.txt";
    { std::ofstream(path) << "earlier\n"; }
    setenv("QBX_JOURNAL", path.c_str(), 1);

    testing::internal::CaptureStderr();
    // The text is recorded but is not part of the stable line; the code is printed as 0x with
    // eight upper-case hex digits, so 0xABC becomes 0x00000ABC.
    loggerMessage(4, 238, "src\\QBX9", 0x0BD30000u, " ");
    loggerMessage(2, 7, "src\\QBX1", 0xABCu, "why");
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string first = "journal level=4 line=238 source=src\\QBX9 code=0x0BD30000";
    const std::string second = "journal level=2 line=7 source=src\\QBX1 code=0x00000ABC";
    EXPECT_EQ(err, first + "\n" + second + "\n");
    EXPECT_EQ(readFile(path), "earlier\n" + first + "\n" + second + "\n");

    const auto& j = qbxhost::journal();
    ASSERT_EQ(j.size(), 2u);
    EXPECT_EQ(j[0].level, 4);
    EXPECT_EQ(j[0].line, 238);
    EXPECT_EQ(j[0].source, "src\\QBX9");
    EXPECT_EQ(j[0].code, 0x0BD30000u);
    EXPECT_EQ(j[0].text, " ");
    EXPECT_EQ(qbxhost::formatEntry(j[1]), second);
    std::remove(path.c_str());
}

TEST_F(RuntimeJournal, QuietWhenEchoIsOffAndToleratesNullTexts) {
    qbxhost::setJournalEcho(false);
    testing::internal::CaptureStderr();
    // Null source and text are recorded as empty strings, and with echo off nothing goes to stderr
    // while the entry is still kept.
    loggerMessage(4, 1, nullptr, 0xFFFFFFFFu, nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(qbxhost::journal().size(), 1u);
    EXPECT_EQ(qbxhost::journal()[0].source, "");
    EXPECT_EQ(qbxhost::formatEntry(qbxhost::journal()[0]), "journal level=4 line=1 source= code=0xFFFFFFFF");
    qbxhost::clearJournal();
    EXPECT_TRUE(qbxhost::journal().empty());
}

}  // namespace
