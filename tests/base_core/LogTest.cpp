#include <gtest/gtest.h>

#include <regex>

#include "TestSupport.h"
#include "base/core/FileAppender.h"
#include "base/core/Log.h"

using bcl::CFileAppender;
using bcl::CLog;
using bcl::CLogAppender;

namespace {

class CMemoryAppender : public CLogAppender {
public:
    explicit CMemoryAppender(const std::wstring& pattern, bool result = true)
        : CLogAppender(300, pattern), m_result(result) {}
    bool Write(int level, const std::wstring& message) override {
        std::wstring line;
        Format(level, message, line);
        lines.push_back(line);
        return m_result;
    }
    std::vector<std::wstring> lines;

private:
    bool m_result;
};

std::vector<std::string> ReadLines(const std::wstring& path) {
    std::string data = testsupport::ReadFileBytes(path);
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t at; (at = data.find("\r\n", start)) != std::string::npos; start = at + 2)
        lines.push_back(data.substr(start, at - start));
    EXPECT_EQ(start, data.size()) << "every line ends with CR LF";
    return lines;
}

}  // namespace

TEST(LogTest, FormatReplacesOnlyTheFirstPlaceholderOfEachKind) {
    struct Case {
        const wchar_t* pattern;
        int level;
        const wchar_t* expected;  // regex
    } cases[] = {
        {L"%d %t [%s][%e] %m", 400, L"\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[CUpdateManager\\]\\[error\\] hello"},
        {L"[%e] no message", 150, L"\\[unknown\\] no message"},
        {L"%d|%d %m", 100, L"\\d{4}/\\d\\d/\\d\\d\\|%d hello"},
        {L"%e%e", 500, L"fatal%e"},
        {L"%e/%e", 200, L"info/%e"},
        {L"%m", 300, L"hello"},
    };
    for (const Case& c : cases) {
        CMemoryAppender appender(c.pattern);
        CLog log(L"CUpdateManager");
        log.AddAppender(&appender);
        EXPECT_TRUE(log.Write(c.level, L"hello"));
        ASSERT_EQ(1u, appender.lines.size());
        EXPECT_TRUE(std::regex_match(appender.lines[0], std::wregex(c.expected))) << appender.lines[0];
    }
}

TEST(LogTest, WriteStopsAtTheFirstFailingAppender) {
    CLog empty(L"x");
    EXPECT_TRUE(empty.Write(200, L"nothing"));
    CMemoryAppender ok(L"%m"), failing(L"%m", false), never(L"%m");
    CLog log(L"x");
    log.AddAppender(&ok);
    log.AddAppender(&failing);
    log.AddAppender(&never);
    EXPECT_FALSE(log.Write(200, L"m"));
    EXPECT_EQ(1u, ok.lines.size());
    EXPECT_EQ(1u, failing.lines.size());
    EXPECT_TRUE(never.lines.empty());
    EXPECT_EQ(L"x", never.GetName());
    CMemoryAppender fresh(L"%s");
    EXPECT_EQ(L"unknown", fresh.GetName());
}

TEST(LogTest, FileAppenderCreatesFoldersAndWritesUtf8LinesThatSurviveWideCharacters) {
    testsupport::CTempDir temp;
    std::wstring path = CFileAppender::DailyLogPath(temp.Path());
    EXPECT_TRUE(std::regex_match(path, std::wregex(L".*\\\\dev_log\\\\\\d{4}-\\d\\d-\\d\\d\\.log"))) << path;
    {
        CFileAppender first(300, path, bcl::kLogPattern);
        CFileAppender second(300, path, bcl::kLogPattern);
        CLog app(L"Velmora"), manager(L"CUpdateManager");
        app.AddAppender(&first);
        manager.AddAppender(&second);
        EXPECT_TRUE(app.Write(200, L"start"));
        EXPECT_TRUE(manager.Write(400, L"\uC5C5\uB370\uC774\uD2B8 \u4E2D"));  // Hangul and CJK
        EXPECT_TRUE(app.Write(100, L"still logging"));
    }
    std::vector<std::string> lines = ReadLines(path);
    ASSERT_EQ(3u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("[Velmora][info] start"));
    EXPECT_NE(std::string::npos,
              lines[1].find("[CUpdateManager][error] " + testsupport::ToUtf8(L"\uC5C5\uB370\uC774\uD2B8 \u4E2D")));
    EXPECT_NE(std::string::npos, lines[2].find("[Velmora][debug] still logging"));
}

TEST(LogTest, UnopenableFileSwallowsWrites) {
    testsupport::CTempDir temp;
    // A folder where the file should be: the open fails, the writes still succeed.
    std::wstring path = temp.File(L"taken");
    ::CreateDirectoryW(path.c_str(), nullptr);
    CFileAppender appender(300, path, bcl::kLogPattern);
    EXPECT_TRUE(appender.Write(200, L"lost"));
}
