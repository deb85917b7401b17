/*
 * Checks CStartupSequence::Run by subclassing it. CRecordingStart overrides every virtual step to
 * log its name in steps and every dialog to log its text in shown, and the failing check is chosen
 * by name. A whole start must run the steps in kWholeStart order and show nothing. Each refusal
 * must show its own message, skip the remaining steps and still run end. The supported OS codes
 * and the warnings for built-in customers are checked as well.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/startup/ProgramFolderCheck.h"
#include "shell/startup/StartupSequence.h"

namespace {

// Records each step; the check named by failing fails.
class CRecordingStart : public CStartupSequence {
public:
    // Name of the step whose Check returns false; empty lets every check pass.
    std::wstring failing;
    // 11 lies in the range IsSupportedOsCode accepts, so the default start passes the os step.
    int osCode = 11;
    InstanceState instance = kFirstInstance;
    bool windowToRestore = true;
    std::wstring folder = L"C:\\Tarvex\\Velmora";
    std::wstring customerName, customerNumber;
    std::vector<std::wstring> steps;
    std::vector<std::wstring> shown;

protected:
    void Step(const wchar_t* name) { steps.push_back(name); }
    // Logs before deciding, so a failing check is still the last step recorded before end.
    bool Check(const wchar_t* name) {
        Step(name);
        return failing != name;
    }
    void InstallCrashFilters() override { Step(L"crash"); }
    int GetOsCode() override { Step(L"os"); return osCode; }
    InstanceState AcquireInstance() override { Step(L"mutex"); return instance; }
    bool RestoreWindow(const std::wstring& title) override {
        Step(L"restore");
        shown.push_back(L"restore:" + title);
        return windowToRestore;
    }
    void OpenDailyLog() override { Step(L"log"); }
    void InitializeRuntime() override { Step(L"runtime"); }
    bool IsSoapClientPresent() override { return Check(L"soap"); }
    void RegisterOstrabridge() override { Step(L"ostrabridge"); }
    bool IsMsxmlPresent() override { return Check(L"msxml"); }
    bool IsPatcherPresent() override { return Check(L"patcher"); }
    // Not logged, so only the folder check itself appears in steps.
    std::wstring GetProgramFolder() override { return folder; }
    bool IsProgramFolderAccepted(const std::wstring& f) override {
        Step(L"folder");
        // Code page 949 is fixed so the outcome does not depend on the machine's code page.
        return IsSingleByteFolder(f, 949);
    }
    void ApplyIniDefaults() override { Step(L"ini"); }
    void RegisterAdo() override { Step(L"ado"); }
    void LoadBehindSplash() override { Step(L"load"); }
    // Customer name and number are not logged, so warnings appear only in shown.
    std::wstring GetCustomerName() override { return customerName; }
    std::wstring GetCustomerNumber() override { return customerNumber; }
    void RunMainWindow() override { Step(L"window"); }
    void EndStart() override { Step(L"end"); }
    void ShowNotice(const std::wstring& text) override { shown.push_back(L"notice:" + text); }
    void ShowLinkDialog(const std::wstring& link, const std::wstring& address) override {
        shown.push_back(L"link:" + link + L"|" + address);
    }
    void ShowPlainMessage(const std::wstring& text, const std::wstring& caption) override {
        shown.push_back(L"box:" + text + L"|" + caption);
    }
    std::wstring GetSoapDownloadPage() override { return L"http://soap.example"; }
    std::wstring GetMsxmlDownloadPage() override { return L"http://msxml.example"; }
};

// restore is absent because it runs only when AcquireInstance reports another instance.
const std::vector<std::wstring> kWholeStart = {L"crash", L"os", L"mutex", L"log", L"runtime", L"soap",
                                               L"ostrabridge", L"msxml", L"patcher", L"folder", L"ini",
                                               L"ado", L"load", L"window", L"end"};

// The steps of a whole start up to the last one, the restore of another
// instance's window when that is the last, and the end.
std::vector<std::wstring> Until(const wchar_t* last) {
    // For example, Until(L"soap") gives crash, os, mutex, log, runtime, soap, end, and
    // Until(L"restore") gives crash, os, mutex, restore, end.
    std::vector<std::wstring> steps;
    const std::wstring until = std::wstring(last) == L"restore" ? L"mutex" : last;
    for (const std::wstring& s : kWholeStart) {
        steps.push_back(s);
        if (s == until) break;
    }
    if (until != last) steps.push_back(last);
    steps.push_back(L"end");
    return steps;
}

}  // namespace

TEST(StartupSequenceTest, AWholeStartRunsEveryStepInOrder) {
    CRecordingStart start;
    EXPECT_TRUE(start.Run());
    EXPECT_EQ(kWholeStart, start.steps);
    EXPECT_TRUE(start.shown.empty());
}

TEST(StartupSequenceTest, EachFailingCheckRefusesWithItsTextAndEndsTheStart) {
    struct Case {
        const wchar_t* name;
        void (*arrange)(CRecordingStart&);
        const wchar_t* lastStep;
        std::vector<std::wstring> shown;
    } cases[] = {
        {L"old windows", [](CRecordingStart& s) { s.osCode = 6; }, L"os",
         {L"notice:\r\n\r\nWindows 2000 이상에서\r\n 실행 가능합니다."}},
        {L"unknown windows", [](CRecordingStart& s) { s.osCode = 0; }, L"os",
         {L"notice:\r\n\r\nWindows 2000 이상에서\r\n 실행 가능합니다."}},
        {L"second instance", [](CRecordingStart& s) { s.instance = CStartupSequence::kAnotherInstance; },
         L"restore", {L"restore:Tarvex Updater"}},
        {L"second instance without a window",
         [](CRecordingStart& s) {
             s.instance = CStartupSequence::kAnotherInstance;
             s.windowToRestore = false;
         },
         L"restore", {L"restore:Tarvex Updater", L"notice:\r\n\r\n프로그램이 이미 구동중입니다."}},
        {L"no mutex", [](CRecordingStart& s) { s.instance = CStartupSequence::kNoMutex; }, L"mutex",
         {L"box:에러|알림"}},
        {L"no soap client", [](CRecordingStart& s) { s.failing = L"soap"; }, L"soap",
         {L"link:Soap Toolkit 3.0 설치|http://soap.example"}},
        {L"no msxml", [](CRecordingStart& s) { s.failing = L"msxml"; }, L"msxml",
         {L"link:MSXML 4.0 서비스 팩 2 설치|http://msxml.example"}},
        {L"no patcher", [](CRecordingStart& s) { s.failing = L"patcher"; }, L"patcher",
         {L"notice:\r\nSandrel.exe 파일이\r\n존재하지 않습니다."}},
        {L"korean folder", [](CRecordingStart& s) { s.folder = L"C:\\타르벡스"; }, L"folder",
         {L"notice:실행한 경로는 C:\\타르벡스입니다. 영문 경로에서만 실행하실 수 있습니다."}},
    };
    for (const Case& c : cases) {
        CRecordingStart start;
        c.arrange(start);
        // Every refusal makes Run return false, stops at its step and still runs end. Old and
        // unknown OS codes share one notice, a restored window needs no notice, and the no-mutex
        // case uses a plain box.
        EXPECT_FALSE(start.Run()) << c.name;
        EXPECT_EQ(Until(c.lastStep), start.steps) << c.name;
        EXPECT_EQ(c.shown, start.shown) << c.name;
    }
}

TEST(StartupSequenceTest, SupportedOsCodes) {
    for (int code = 0; code <= 101; ++code) {
        // Across 0 to 101, exactly 7 to 14 and 100 are supported.
        EXPECT_EQ((code >= 7 && code <= 14) || code == 100, CStartupSequence::IsSupportedOsCode(code)) << code;
    }
}

TEST(StartupSequenceTest, BuiltInCustomerWarningsAtStart) {
    const std::wstring dev = L"notice:\r\n\r\n개발서버입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!";
    const std::wstring luma = L"notice:\r\n\r\nLumaERP입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!";
    struct Case {
        const wchar_t* name;
        const wchar_t* number;
        std::vector<std::wstring> shown;
    } cases[] = {
        {L"개발서버", L"MWS80412-0001", {dev}},
        {L"다른 고객", L"MWS80412-0001", {}},
        {L"", L"MWS80977-0001", {luma}},
        {L"개발서버", L"MWS80977-0001", {luma}},
        {L"개발서버", L"MWS00001-0001", {}},
    };
    // The first warning needs both its name and its number, and the second number warns whatever
    // the name. Any other number never warns.
    for (const Case& c : cases) {
        CRecordingStart start;
        start.customerName = c.name;
        start.customerNumber = c.number;
        EXPECT_TRUE(start.Run());
        EXPECT_EQ(c.shown, start.shown) << c.name << " " << c.number;
        // A warning never ends the start: every step still runs.
        EXPECT_EQ(kWholeStart, start.steps) << "the start goes on";
    }
}
