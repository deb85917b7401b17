/*
 * Tests CLog and its appenders. A memory appender keeps each formatted line, which lets the tests
 * check how patterns are filled and that CLog::Write stops after the first appender that fails.
 * The file appender tests read the written file back as CR LF lines. They cover the daily path,
 * UTF-8 output of wide text, writes that are swallowed when the file cannot open, and several
 * loggers writing one file from many threads with every line kept whole and in order.
 */
#include <gtest/gtest.h>

#include <cwctype>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "TestSupport.h"
#include "base/core/FileAppender.h"
#include "base/core/Log.h"

using bcl::CFileAppender;
using bcl::CLog;
using bcl::CLogAppender;

namespace {

// Keeps every line that Format produces in lines and returns the result fixed at construction, so
// a test can build an appender that reports failure.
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

// Splits the file's bytes at each CR LF. A trailing piece without CR LF is dropped and flagged:
// for "a\r\nb", lines is {"a"}, start ends at 3 and size is 4, so the expectation fails.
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

// Each placeholder kind is replaced once only. In "%d|%d %m" the second %d stays as text, and
// "%e%e" at level 500 gives "fatal%e". Level 150 has no name and prints "unknown".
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

// A log with no appenders reports success. With three appenders, the failing one still receives
// the line, but the one after it never does.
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
    // An appender reports the name of the log it was added to, and "unknown" while no log holds
    // it.
    EXPECT_EQ(L"x", never.GetName());
    CMemoryAppender fresh(L"%s");
    EXPECT_EQ(L"unknown", fresh.GetName());
}

TEST(LogTest, FileAppenderCreatesFoldersAndWritesUtf8LinesThatSurviveWideCharacters) {
    testsupport::CTempDir temp;
    std::wstring path = CFileAppender::DailyLogPath(temp.Path());
    EXPECT_TRUE(std::regex_match(path, std::wregex(L".*\\\\dev_log\\\\\\d{4}-\\d\\d-\\d\\d\\.log"))) << path;
    {
        // Two appenders open the same path inside one process. The scope ends before the file is
        // read, so both are destroyed first.
        CFileAppender first(300, path, bcl::kLogPattern);
        CFileAppender second(300, path, bcl::kLogPattern);
        CLog app(L"Velmora"), manager(L"CUpdateManager");
        app.AddAppender(&first);
        manager.AddAppender(&second);
        EXPECT_TRUE(app.Write(200, L"start"));
        EXPECT_TRUE(manager.Write(400, L"\uC5C5\uB370\uC774\uD2B8 \u4E2D"));  // Hangul and CJK
        EXPECT_TRUE(app.Write(100, L"still logging"));
    }
    // Lines appear in write order, and the Hangul and CJK message is compared as UTF-8 bytes.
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
    // The open fails because the path is a folder, yet Write still returns true.
    EXPECT_TRUE(appender.Write(200, L"lost"));
}

// Three logs, each with its own appender, and nine threads of 5000 writes each. The file must end
// up with exactly 45000 lines that are whole and in each writer's order.
TEST(LogTest, LoggersOfOneProcessOnOneFileKeepEveryLineWhole) {
    testsupport::CTempDir temp;
    std::wstring path = CFileAppender::DailyLogPath(temp.Path());
    const int kLogs = 3, kThreads = 3, kLines = 5000;
    {
        // As the application, the file manager and a script manager do: a log
        // and an appender of its own each, the second spelling the path otherwise.
        std::vector<std::unique_ptr<CFileAppender>> appenders;
        std::vector<std::unique_ptr<CLog>> logs;
        for (int l = 0; l < kLogs; ++l) {
            std::wstring spelled = path;
            // The second logger names the same file in upper case, so the appenders must share it
            // even though their paths differ.
            if (l == 1)
                for (wchar_t& c : spelled) c = static_cast<wchar_t>(towupper(c));
            appenders.emplace_back(new CFileAppender(300, spelled, bcl::kLogPattern));
            logs.emplace_back(new CLog(L"Log" + std::to_wstring(l)));
            logs.back()->AddAppender(appenders.back().get());
        }
        std::vector<std::thread> threads;
        for (int l = 0; l < kLogs; ++l)
            for (int t = 0; t < kThreads; ++t)
                threads.emplace_back([&logs, l, t] {
                    for (int n = 0; n < kLines; ++n)
                        logs[l]->Write(200, L"thread " + std::to_wstring(t) + L" line " + std::to_wstring(n) +
                                                L" \uD488\uBAA9 end");
                });
        for (auto& thread : threads) thread.join();
    }
    std::vector<std::string> lines = ReadLines(path);
    EXPECT_EQ(static_cast<size_t>(kLogs * kThreads * kLines), lines.size());
    const std::regex whole("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d \\[Log(\\d)\\]\\[info\\] thread (\\d) line (\\d+) " +
                           testsupport::ToUtf8(L"\uD488\uBAA9") + " end");
    // Each writer's lines arrive whole, once each and in its own order.
    std::vector<int> next(kLogs * kThreads, 0);
    size_t broken = 0, outOfOrder = 0;
    for (const std::string& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, whole)) {
            // Only the first three bad lines are reported, so a broken run does not flood the
            // output.
            if (++broken <= 3) ADD_FAILURE() << "broken line: " << line;
            continue;
        }
        // The slot is log * kThreads + thread, so Log2 thread 1 uses next[7]. Each line number
        // must equal the one expected there, and expected then moves one past it.
        int& expected = next[std::stoi(m[1]) * kThreads + std::stoi(m[2])];
        if (expected != std::stoi(m[3]) && ++outOfOrder <= 3) ADD_FAILURE() << "out of order: " << line;
        expected = std::stoi(m[3]) + 1;
    }
    EXPECT_EQ(0u, broken);
    EXPECT_EQ(0u, outOfOrder);
    for (int count : next) EXPECT_EQ(kLines, count);
}
