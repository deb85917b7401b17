/*
 * Tests CProcessEnumerator, whose Initialize(bool) binds either the tool help family (false) or
 * the process status family (true), and also tests FindRunningProductProgram. CRunningProgram
 * starts real processes from copies of a recording program under chosen file names. The tests
 * fetch a list with GetProcessList or GetModuleList, walk it with GetNextProcess or GetNextModule
 * until that returns false, check GetLastErrorCode, and then release the list through the static
 * FreeList.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "shell/os/ProcessEnumerator.h"
#include "shell/os/RunningProductProgram.h"

using testsupport::CStandInRecorder;
using testsupport::CTempDir;

namespace {

// Lowers each character with towlower on a copy, so that paths and names reported by either family
// compare without regard to case.
std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
    return text;
}

// The size check comes first, so substr never starts past the end. For example, with the tail
// "\kernel32.dll", only the last 13 characters are lowered and compared.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == Lower(tail);
}

// A stand-in program running under a chosen file name until the fixture ends.
class CRunningProgram {
public:
    // The constructor returns only after the program has written its first line, so the program is
    // already in the process table before any list is taken.
    CRunningProgram(const CTempDir& dir, const std::wstring& fileName) : m_recorder(dir.Path()) {
        m_path = dir.File(fileName);
        EXPECT_TRUE(testsupport::CopyFileTo(testsupport::BinFolder() + L"\\velmora_standin.exe", m_path));
        m_process = testsupport::StartProcess(L"\"" + m_path + L"\"", dir.Path());
        EXPECT_NE(nullptr, m_process);
        EXPECT_TRUE(m_recorder.WaitForLines(1, 30000));  // it runs and waits for its quit event
    }
    // Quit must come before the wait. Otherwise the program would keep waiting for its quit event,
    // and the 10-second wait would expire.
    ~CRunningProgram() {
        m_recorder.Quit();
        if (m_process) {
            ::WaitForSingleObject(m_process, 10000);
            ::CloseHandle(m_process);
        }
    }
    // Returns 0 when the start failed, which callers assert against.
    DWORD Pid() const { return m_process ? ::GetProcessId(m_process) : 0; }
    const std::wstring& Path() const { return m_path; }

private:
    // The recorder watches the folder for the program's lines, and Quit releases the program.
    CStandInRecorder m_recorder;
    std::wstring m_path;
    HANDLE m_process = nullptr;
};

}  // namespace

// Each enumerator binds only the family it asked for, and a successful bind leaves error code 0.
TEST(ProcessEnumeratorTest, BindsEitherFamilyOnRequest) {
    CProcessEnumerator toolHelp;
    ASSERT_TRUE(toolHelp.Initialize(false));
    EXPECT_TRUE(toolHelp.IsToolHelpReady());
    EXPECT_FALSE(toolHelp.IsProcessStatusReady());
    EXPECT_EQ(0u, toolHelp.GetLastErrorCode());

    CProcessEnumerator processStatus;
    ASSERT_TRUE(processStatus.Initialize(true));
    EXPECT_TRUE(processStatus.IsProcessStatusReady());
    EXPECT_FALSE(processStatus.IsToolHelpReady());
}

// Even without Initialize, both lists come back non-null and empty, and they must still be freed.
TEST(ProcessEnumeratorTest, UnboundEnumeratorGivesEmptyLists) {
    CProcessEnumerator none;
    CProcessList* processes = none.GetProcessList();
    ASSERT_NE(nullptr, processes);
    EXPECT_TRUE(processes->records.empty());
    CProcessEnumerator::FreeList(processes);
    CModuleList* modules = none.GetModuleList(::GetCurrentProcessId());
    ASSERT_NE(nullptr, modules);
    EXPECT_TRUE(modules->records.empty());
    CProcessEnumerator::FreeList(modules);
}

TEST(ProcessEnumeratorTest, FindsARunningProgramThroughBothFamilies) {
    CTempDir dir(L"proclist");
    CRunningProgram program(dir, L"VelmoraProbeTarget.exe");
    ASSERT_NE(0u, program.Pid());

    for (bool processStatus : {false, true}) {
        SCOPED_TRACE(processStatus ? "process status" : "tool help");
        CProcessEnumerator enumerator;
        ASSERT_TRUE(enumerator.Initialize(processStatus));
        CProcessList* list = enumerator.GetProcessList();
        ASSERT_NE(nullptr, list);
        // A fresh list starts its cursor at 0.
        EXPECT_EQ(0u, list->position);
        bool found = false;
        PROCESS_LIST_ITEM item = {};
        size_t walked = 0;
        // kCurrent reads the record at the list's position and advances the cursor, and returning
        // false ends the walk.
        while (enumerator.GetNextProcess(list, &item, CProcessEnumerator::kCurrent)) {
            ++walked;
            if (item.processId != program.Pid()) continue;
            found = true;
            // The reported name differs by family, so the check depends on which family is bound.
            if (processStatus) {
                EXPECT_EQ(Lower(program.Path()), Lower(item.name));  // the first module's full path
            } else {
                EXPECT_STREQ(L"VelmoraProbeTarget.exe", item.name);  // the bare file name
            }
        }
        EXPECT_TRUE(found);
        // Every record is visited exactly once before the walk stops.
        EXPECT_EQ(list->records.size(), walked);
        // A walk that runs off the end reports kEndOfList rather than 0.
        EXPECT_EQ(static_cast<DWORD>(CProcessEnumerator::kEndOfList), enumerator.GetLastErrorCode());
        CProcessEnumerator::FreeList(list);
    }
}

TEST(ProcessEnumeratorTest, ExplicitIndexesAndTheEndOfTheList) {
    CProcessEnumerator enumerator;
    ASSERT_TRUE(enumerator.Initialize(false));
    CProcessList* list = enumerator.GetProcessList();
    ASSERT_NE(nullptr, list);
    const DWORD count = static_cast<DWORD>(list->records.size());
    ASSERT_GE(count, 2u);
    PROCESS_LIST_ITEM item = {};
    // An explicit index reads that record directly.
    ASSERT_TRUE(enumerator.GetNextProcess(list, &item, 1));
    EXPECT_EQ(list->records[1].processId, item.processId);
    EXPECT_EQ(1u, list->position);  // the position advances by one whatever the index
    EXPECT_EQ(0u, enumerator.GetLastErrorCode());
    // An index equal to the count is reported as kEndOfList. Only an index past it, count + 1,
    // gives kBeyondList.
    EXPECT_FALSE(enumerator.GetNextProcess(list, &item, count));
    EXPECT_EQ(static_cast<DWORD>(CProcessEnumerator::kEndOfList), enumerator.GetLastErrorCode());
    EXPECT_FALSE(enumerator.GetNextProcess(list, &item, count + 1));
    EXPECT_EQ(static_cast<DWORD>(CProcessEnumerator::kBeyondList), enumerator.GetLastErrorCode());
    // The two failed reads did not move the cursor, so it is still 1 from the explicit read, and
    // kCurrent returns records[1] again.
    ASSERT_TRUE(enumerator.GetNextProcess(list, &item, CProcessEnumerator::kCurrent));
    EXPECT_EQ(list->records[1].processId, item.processId);
    CProcessEnumerator::FreeList(list);
}

TEST(ProcessEnumeratorTest, ListsTheModulesOfAProcessThroughBothFamilies) {
    wchar_t self[MAX_PATH] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH);
    // The base is held as ULONG_PTR so that the comparison covers the full pointer width.
    const ULONG_PTR base = reinterpret_cast<ULONG_PTR>(::GetModuleHandleW(nullptr));
    for (bool processStatus : {false, true}) {
        SCOPED_TRACE(processStatus ? "process status" : "tool help");
        CProcessEnumerator enumerator;
        ASSERT_TRUE(enumerator.Initialize(processStatus));
        CModuleList* list = enumerator.GetModuleList(::GetCurrentProcessId());
        ASSERT_NE(nullptr, list);
        bool foundExe = false, foundKernel = false;
        MODULE_LIST_ITEM item = {};
        while (enumerator.GetNextModule(list, &item, CProcessEnumerator::kCurrent)) {
            // Paths are compared without case because the families may report them in different
            // case.
            if (Lower(item.path) == Lower(self)) {
                foundExe = true;
                EXPECT_EQ(base, item.baseAddress);  // the whole 64-bit address
                EXPECT_GT(item.imageSize, 0u);
            }
            if (EndsWithNoCase(item.path, L"\\kernel32.dll")) foundKernel = true;
        }
        EXPECT_TRUE(foundExe);
        EXPECT_TRUE(foundKernel);
        CProcessEnumerator::FreeList(list);
    }
}

TEST(ProcessEnumeratorTest, ModulesOfAProcessThatCannotBeOpenedFail) {
    CProcessEnumerator enumerator;
    ASSERT_TRUE(enumerator.Initialize(true));
    // 0xFFFFFFF0 is used as a process id that the process status family cannot open. It yields an
    // empty, non-null list and kEnumFailed.
    CModuleList* list = enumerator.GetModuleList(0xFFFFFFF0);
    ASSERT_NE(nullptr, list);
    EXPECT_TRUE(list->records.empty());
    EXPECT_EQ(static_cast<DWORD>(CProcessEnumerator::kEnumFailed), enumerator.GetLastErrorCode());
    CProcessEnumerator::FreeList(list);
}

TEST(ProcessEnumeratorTest, FindsAProductProgramWrittenInLowerCase) {
    CTempDir dir(L"product");
    std::wstring name = L"untouched";
    {
        // This block is scoped so the near-miss program quits before the real product program
        // starts. A failed search leaves name as it was.
        CRunningProgram other(dir, L"tarvexr36.exe");  // close to a product name, but none
        EXPECT_FALSE(FindRunningProductProgram(name));
        EXPECT_EQ(L"untouched", name);
    }
    CRunningProgram program(dir, L"tarvexr35.exe");
    ASSERT_TRUE(FindRunningProductProgram(name));
    EXPECT_EQ(L"tarvexr35.exe", name);  // as listed, not upper-cased
}

// The names mix upper and lower case, extensions included. Each one runs alone in its own folder,
// so exactly one product program is present per search.
TEST(ProcessEnumeratorTest, FindsEachOfTheFiveProductProgramsInAnyCase) {
    const wchar_t* const programs[] = {L"TarvexAsp.exe", L"pellaspexe.EXE", L"Tarvex.exe", L"SOLBELL.exe",
                                       L"TARVEXR35.EXE"};
    for (const wchar_t* program : programs) {
        SCOPED_TRACE(testsupport::ToUtf8(program));
        CTempDir dir(L"product");
        CRunningProgram running(dir, program);
        std::wstring name;
        ASSERT_TRUE(FindRunningProductProgram(name));
        EXPECT_EQ(program, name);  // as listed
    }
}
