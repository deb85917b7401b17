/*
 * Integration tests that wire COptionStore and COptionRefresh to the real application classes:
 * CInstallInfoLoader, CLoaderOptionHost, CConnectionFileOpener and CInformerCustomerNumber. The
 * fixture's CSource answers every installation query the loader and the informer make. Factory
 * counts each source it is asked for and can refuse one of them by its count. m_inQuery and
 * m_holdQuery let a test hold a query inside GetCustomerName. m_busy is the single flag shared by
 * the loader, the host and CBusyGuard, so it shows whether an update run or a refresh's load holds
 * the product.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "SettingsTestSupport.h"
#include "agent/accessors/DBConnectionInfoFactory.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"
#include "shell/app/ConnectionFileOpener.h"
#include "shell/app/InformerCustomerNumber.h"
#include "shell/startup/InstallInfoLoader.h"
#include "shell/app/LoaderOptionHost.h"
#include "shell/settings/OptionRefresh.h"
#include "shell/settings/OptionStore.h"
#include "shell/startup/BusyGuard.h"

using settingstest::CScratchHives;

namespace {

const DWORD kLimit = 10000;
const wchar_t* const kProduct = L"Software\\MerrowPell\\TARVEX";

// The connection-settings file itself, read back by a fresh object.
struct FileValues {
    std::wstring server, user, password;
    unsigned short port = 0;
};
// Returns false when the factory makes no object for the folder; otherwise it copies all four
// values from a fresh object.
bool ReadFile(const std::wstring& folder, FileValues* values) {
    CDBConnectionInfoFactory factory;
    std::unique_ptr<IDBConnectionInfo> file(factory.CreateInstance(folder.c_str()));
    if (!file) return false;
    *values = {file->GetServer(), file->GetUserID(), file->GetPassword(), file->GetPort()};
    return true;
}

class SettingsAppTest : public ::testing::Test {
protected:
    // m_ini and m_busy are declared before m_loader, and m_loader before m_host, so each
    // constructor gets members that are already built.
    SettingsAppTest() : m_loader(m_ini, m_dir.Path(), L"http://patch.example", Factory(), &m_busy),
                        m_host(m_ini, m_loader, m_busy) {}
    void SetUp() override {
        ASSERT_TRUE(m_hives.Ready());
        m_folder = m_dir.File(L"Tarvex");
        ASSERT_TRUE(::CreateDirectoryW(m_folder.c_str(), nullptr));
    }
    InstallationSourceFactory Factory() {
        return [this](const CProxySettings&) -> std::unique_ptr<IInstallationSource> {
            // The count is raised before the comparison, so the first source is number 1 and the
            // default m_refusedSource of 0 refuses nothing until a test resets the count.
            if (++m_sources == m_refusedSource) return nullptr;
            return std::make_unique<CSource>(*this);
        };
    }
    std::wstring Number() {
        std::lock_guard<std::mutex> hold(m_lock);
        return m_number;
    }
    void SetNumber(const std::wstring& number) {
        std::lock_guard<std::mutex> hold(m_lock);
        m_number = number;
    }

    class CSource : public IInstallationSource {
    public:
        explicit CSource(SettingsAppTest& test) : m_test(test) {}
        std::wstring GetCustomerName() override {
            // Only while a test has set m_inQuery does the call signal it and then wait, up to
            // kLimit, for m_holdQuery.
            if (m_test.m_inQuery) {
                ::SetEvent(m_test.m_inQuery);
                ::WaitForSingleObject(m_test.m_holdQuery, kLimit);
            }
            return L"customer";
        }
        std::wstring GetProductNumber() override { return L"P"; }
        std::wstring GetRegNumber() override { return L"R"; }
        // Goes through the mutex because the refresh reads the number on its own thread while the
        // test thread changes it.
        std::wstring GetKeyLockNumber() override { return m_test.Number(); }
        bool GetUpdateServerAddress(std::wstring&) override { return false; }
        bool GetPatchAddress(std::wstring&) override { return false; }
        bool IsCHSMultiLang() override { return false; }

    private:
        SettingsAppTest& m_test;
    };

    CScratchHives m_hives{CScratchHives::kRealMachine};
    testsupport::CTempDir m_dir{L"optapp"};
    CIniFile m_ini{m_dir.File(L"Velmora.ini").c_str()};
    std::atomic<bool> m_busy{false};
    std::atomic<int> m_sources{0};
    int m_refusedSource = 0;        // the source of this count is not made
    HANDLE m_inQuery = nullptr;     // a load's query signals it and waits for m_holdQuery
    HANDLE m_holdQuery = nullptr;
    std::mutex m_lock;
    std::wstring m_number = L"K-1";
    CInstallInfoLoader m_loader;
    CLoaderOptionHost m_host;
    CConnectionFileOpener m_opener;
    std::wstring m_folder;
};

TEST_F(SettingsAppTest, ConnectionFileOfTheInstallFolderIsShownAndWritten) {
    {
        CDBConnectionInfoFactory factory;
        std::unique_ptr<IDBConnectionInfo> file(factory.CreateInstance(m_folder.c_str()));
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->SetServer(L"db.example"));
        ASSERT_TRUE(file->SetPort(1433));
    }
    // The folder is stored in the user hive, where Load finds it.
    CScratchHives::Put(HKEY_CURRENT_USER, kProduct, L"ExecuteDir", m_folder);
    COptionStore store(m_host, m_opener);
    COptionValues v = store.Load();
    EXPECT_EQ(L"db.example", v.dbServer);
    EXPECT_EQ(1433, v.port);
    EXPECT_EQ(m_folder, v.installFolder);
    // No Server key is stored, so the loader's built-in server is shown.
    EXPECT_EQ(m_host.GetBuiltInServer(), v.server);

    v.autoConnect = false;
    v.clientServer = true;
    v.dbServer = L"other.example";
    v.port = 2433;
    v.userId = L"sa";
    v.password = L"pw";
    ASSERT_EQ(OptionRefusal::None, store.Check(v));
    store.Save(v);
    FileValues file;
    // The values are read back through a new object, so they come from the file on disk and not
    // from anything the store holds.
    ASSERT_TRUE(ReadFile(m_folder, &file));
    EXPECT_EQ(L"other.example", file.server);
    EXPECT_EQ(2433, file.port);
    EXPECT_EQ(L"sa", file.user);
    EXPECT_EQ(L"pw", file.password);
}

TEST_F(SettingsAppTest, FolderWithoutTheFileIsLeftAsItIs) {
    CScratchHives::Put(HKEY_CURRENT_USER, kProduct, L"ExecuteDir", m_folder);
    COptionStore store(m_host, m_opener);
    COptionValues v = store.Load();
    EXPECT_EQ(L"", v.dbServer);
    // A folder without the connection file loads as no folder and no database server.
    EXPECT_EQ(L"", v.installFolder);
    v.autoConnect = false;
    v.clientServer = true;
    v.installFolder = m_folder;
    v.dbServer = L"typed.example";
    store.Save(v);
    // Save creates no connection file, yet the typed folder is still stored.
    EXPECT_FALSE(testsupport::FileExists(m_folder + L"\\TarvexDB.dat"));
    EXPECT_EQ(m_folder, CScratchHives::Peek(HKEY_CURRENT_USER, kProduct, L"ExecuteDir"));
}

TEST_F(SettingsAppTest, RefreshReloadsThroughTheLoadRoutineOnlyForAnotherCustomer) {
    ASSERT_EQ(CInstallInfoLoader::kLoaded, m_loader.Load(false));
    ASSERT_EQ(L"K-1", m_loader.GetCustomerNumber());
    CInformerCustomerNumber informer(Factory());
    COptionRefresh refresh(m_host, informer);

    // Counting restarts after the first Load, so only the sources made by the refresh are counted.
    m_sources = 0;
    refresh.Request();
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_EQ(1, m_sources.load());  // asked, same customer: no load

    SetNumber(L"K-2");
    m_busy = true;
    refresh.Request();
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_EQ(1, m_sources.load());  // an update run is busy: nothing asked
    EXPECT_EQ(L"K-1", m_loader.GetCustomerNumber());

    m_busy = false;
    refresh.Request();
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    // The second count is the informer's source; the third is the one the load makes once the
    // number differs.
    EXPECT_EQ(3, m_sources.load());  // asked, then the load's own source
    EXPECT_EQ(L"K-2", m_loader.GetCustomerNumber());
}

// The refresh's load, when the customer's first answer fails, tries the other
// connection mode and writes LastConType meanwhile; a run's agent reads the
// mode on every call, so no run begins until the load has ended.
TEST_F(SettingsAppTest, NoRunBeginsWhileTheRefreshsLoadTriesTheOtherConnectionMode) {
    CScratchHives::Put(HKEY_CURRENT_USER, kProduct, L"ExecuteDir", m_folder);
    CScratchHives::Put(HKEY_CURRENT_USER, kProductUpdateKey, L"CustUrl", L"http://web.example/TarvexWebUpdater");
    CScratchHives::Put(HKEY_CURRENT_USER, kProductUpdateKey, L"LastConType", L"CS");
    ASSERT_EQ(CInstallInfoLoader::kLoaded, m_loader.Load(false));
    CInformerCustomerNumber informer(Factory());
    COptionRefresh refresh(m_host, informer);

    // The informer's number, then the load: no answer in CS, held in Web.
    SetNumber(L"K-2");
    m_sources = 0;
    // After the reset, source 2 is the load's first one and is refused, so the load gets no answer
    // in CS and goes on to Web.
    m_refusedSource = 2;
    // Manual-reset events stay signalled, so neither side can miss a signal that came before its
    // wait.
    CScopedKernelHandle inQuery(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle holdQuery(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    m_inQuery = inQuery.Get();
    m_holdQuery = holdQuery.Get();
    refresh.Request();
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(inQuery.Get(), kLimit));
    // While the load is held, LastConType already reads Web.
    EXPECT_EQ(L"Web", GetLastConType());
    // What a run's start does first.
    const bool runBegan = CBusyGuard::TryBegin(m_busy);
    ::SetEvent(holdQuery.Get());
    ASSERT_TRUE(refresh.WaitIdle(kLimit));
    EXPECT_FALSE(runBegan);
    // Clears the flag only if the run wrongly began, so the following checks see the flag the load
    // left behind.
    if (runBegan) m_busy = false;
    EXPECT_FALSE(m_busy.load());
    EXPECT_EQ(L"Web", GetLastConType());
    EXPECT_EQ(L"K-2", m_loader.GetCustomerNumber());
}

}  // namespace
