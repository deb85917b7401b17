#include <gtest/gtest.h>
#include <windows.h>
#include <commctrl.h>

#include <string>

#include "EngineTestSupport.h"
#include "TestSupport.h"
#include "base/SafeDelete.h"
#include "engine/IUpdateManager.h"
#include "engine/UpdateManagerFactory.h"
#include "patcher/PatchProgressDlg.h"

using testsupport::CTempDir;

TEST(PatchProgressDlgTest, PositionIsComputedWithoutOverflowAndClamped) {
    struct Case {
        DWORD done, total;
        int position;
    } cases[] = {
        {0, 0, 0},          {5, 0, 0},       {0, 10, 0},     {5, 10, 500},
        {1023, 1024, 999},  {10, 10, 1000},  {11, 10, 1000},  // more than announced: clamped
        {0xFFFFFFFFu, 0xFFFFFFFFu, 1000},    {0x80000000u, 0xFFFFFFFFu, 500},
        {4300000u, 4300001u, 999},            // done x 1000 passes 32 bits
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.position, CPatchProgressDlg::ProgressPosition(c.done, c.total)) << c.done << "/" << c.total;
    }
}

namespace {

const FILETIME kCatalogTime = enginetest::LocalTime(2024, 5, 1, 10, 0);

void PublishOneFile(const std::wstring& folder, bool withArchive) {
    enginetest::Publish(folder + L"/Sandrel/Sandrel.xml",
                        "<catalog><fileinfo name=\"data.bin\"><folderType>0</folderType><version>1</version>"
                        "<path></path><date>2024-05-01 10:00</date><size>0</size></fileinfo></catalog>");
    if (!withArchive) return;
    enginetest::Publish(folder + L"/Sandrel/UserFolder/data.bin", enginetest::NoiseBytes(300000));
    enginetest::SetLastWriteTime(enginetest::ServerRoot() + L"\\" + folder + L"\\Sandrel\\UserFolder\\data.bin",
                                 kCatalogTime);
}

// Runs the dialog on this thread over a real manager, as the self-patcher does.
INT_PTR RunDialog(const std::wstring& folder, const std::wstring& installFolder, int* lastPosition) {
    CUpdateManagerFactory factory;
    IUpdateManager* manager = factory.CreateInstance(testsupport::ServerBaseUrl() + L"/" + folder + L"/Sandrel",
                                                     installFolder, UPDATE_MANAGER_OPTIONS::SelfPatcher());
    EXPECT_NE(nullptr, manager);
    if (!manager) return -1;
    EXPECT_EQ(1, manager->CheckUpdate());
    INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_PROGRESS_CLASS};
    ::InitCommonControlsEx(&controls);
    CPatchProgressDlg dialog(manager);
    INT_PTR result = dialog.DoModal(::GetModuleHandleW(nullptr));
    *lastPosition = dialog.GetLastPosition();
    factory.DestroyInstance(&manager);
    return result;
}

}  // namespace

TEST(PatchProgressDlgTest, DownloadsAndInstallsThenEndsWithOk) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_ok", true);
    int position = -1;
    EXPECT_EQ(IDOK, RunDialog(L"dialog_ok", install.Path(), &position));
    EXPECT_EQ(1000, position);  // the bar reached its end
    EXPECT_TRUE(enginetest::NoiseBytes(300000) == testsupport::ReadFileBytes(install.File(L"data.bin")));
    EXPECT_TRUE(enginetest::SameTime(kCatalogTime, enginetest::GetLastWriteTime(install.File(L"data.bin"))));
}

TEST(PatchProgressDlgTest, AFailedDownloadEndsWithCancel) {
    CTempDir install(L"dialog");
    PublishOneFile(L"dialog_404", false);
    int position = -1;
    EXPECT_EQ(IDCANCEL, RunDialog(L"dialog_404", install.Path(), &position));
    EXPECT_FALSE(testsupport::FileExists(install.File(L"data.bin")));
}

TEST(SelfPatcherEngineTest, ErrorTextsUseTheSelfPatchersWording) {
    CTempDir install(L"texts");
    const std::wstring folder = L"patcher_texts";
    const std::wstring url = testsupport::ServerBaseUrl() + L"/" + folder + L"/Sandrel";
    enginetest::Publish(folder + L"/Sandrel/Broken.xml", "<catalog><fileinfo name='x'>");
    enginetest::Publish(folder + L"/Sandrel/Garbage.xml.zip", "<html>an error page, not an archive</html>");
    struct Case {
        const wchar_t* module;
        std::wstring textStart;
        std::wstring textEnd;
    } cases[] = {
        {L"Missing", L"failed download file : " + url + L"/Missing.xml.zip", L".xml.zip"},
        {L"Broken", L"failed load file : ", L"\\Broken.xml"},
        {L"Garbage", L"failed extract file : ", L"\\Garbage.xml.zip"},  // no error code after the name
    };
    CUpdateManagerFactory factory;
    for (const Case& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.module));
        IUpdateManager* manager =
            factory.CreateInstance(url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
        ASSERT_NE(nullptr, manager);
        ASSERT_TRUE(manager->AddModule(c.module));
        EXPECT_EQ(-1, manager->CheckUpdate());
        const std::wstring text = manager->GetLastErrorText();
        EXPECT_EQ(0u, text.find(c.textStart)) << testsupport::ToUtf8(text);
        EXPECT_EQ(text.size() - c.textEnd.size(), text.rfind(c.textEnd)) << testsupport::ToUtf8(text);
        factory.DestroyInstance(&manager);
    }

    IUpdateManager* manager = factory.CreateInstance(url, install.Path(), UPDATE_MANAGER_OPTIONS::SelfPatcher());
    ASSERT_NE(nullptr, manager);
    EXPECT_FALSE(manager->AddModule(nullptr));
    EXPECT_EQ(UPDATE_ERROR_MODULE_NAME_NULL, manager->GetLastErrorCode());
    EXPECT_EQ(L"ModuenName is Null", manager->GetLastErrorText());
    enginetest::Publish(folder + L"/Sandrel/Sandrel.xml", "not xml at all");
    EXPECT_EQ(-1, manager->CheckUpdate());
    EXPECT_EQ(UPDATE_ERROR_LOAD_TOTAL_CATALOG, manager->GetLastErrorCode());
    EXPECT_EQ(L"failed load file : Sandrel.xml", manager->GetLastErrorText());
    factory.DestroyInstance(&manager);
}
