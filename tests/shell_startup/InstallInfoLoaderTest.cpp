/*
 * Tests the loader that asks an installation source for the customer record. A factory builds a
 * fake source for the connection mode named in the registry, and records each proxy setting it is
 * given and every question asked in a FakeWorld shared with the test. Each test seeds registry
 * values under the product keys in HKEY_CURRENT_USER and an ini file in a temporary folder, then
 * calls Load or LoadExcludingRuns. It checks the result code, the getters, the ini, which
 * questions were asked and in what order, the notices and the mode left in the registry. TearDown
 * removes the registry values again.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/core/FileAppender.h"
#include "base/core/IniFile.h"
#include "base/core/Log.h"
#include "base/core/RegistryFunctions.h"
#include "base/core/ScopedHandle.h"
#include "shell/startup/InstallInfoLoader.h"
#include "TestSupport.h"

namespace {

// What the fake informer answers, per connection mode; a mode without an
// entry makes no informer.
struct ANSWERS {
    // Answers of a source that succeeds; tests change single fields.
    std::wstring name = L"고객사";
    std::wstring number = L"MWS00001-0001";
    std::wstring product = L"P-1";
    std::wstring reg = L"123-45-67890";
    std::wstring server = L"https://update.mine.example/MwUpdate/Tarvex";
    std::wstring patch = L"http://patch.mine.example/MwUpdate";
    bool chinese = false;
    // Makes GetCustomerName throw, which the loader must treat as a failed load.
    bool throws = false;
};

// Shared by the test and every fake source; the sources hold a reference, so the world must
// outlive every loader a test makes.
struct FakeWorld {
    std::map<std::wstring, ANSWERS> byMode;
    std::vector<std::wstring> asked;  // calls, in order
    // One entry per source the factory was asked for, including those it refused.
    std::vector<CProxySettings> proxies;
    HANDLE blockQuery = nullptr;      // when set, GetCustomerName waits on it
    // Set once GetCustomerName is entered, so the test knows a load is in the middle of its query.
    HANDLE inQuery = nullptr;
};

class CFakeSource : public IInstallationSource {
public:
    CFakeSource(FakeWorld& world, const ANSWERS& answers) : m_world(world), m_answers(answers) {}
    // Records the question and signals before it may block for up to 30 s, so a blocked load
    // already counts as asked.
    std::wstring GetCustomerName() override {
        Ask(L"name");
        if (m_world.inQuery) ::SetEvent(m_world.inQuery);
        if (m_world.blockQuery) ::WaitForSingleObject(m_world.blockQuery, 30000);
        if (m_answers.throws) throw 5;
        return m_answers.name;
    }
    std::wstring GetProductNumber() override { Ask(L"product"); return m_answers.product; }
    std::wstring GetRegNumber() override { Ask(L"reg"); return m_answers.reg; }
    std::wstring GetKeyLockNumber() override { Ask(L"number"); return m_answers.number; }
    // Reports false for an empty answer.
    bool GetUpdateServerAddress(std::wstring& a) override {
        Ask(L"server");
        a = m_answers.server;
        return !a.empty();
    }
    bool GetPatchAddress(std::wstring& a) override {
        Ask(L"patch");
        a = m_answers.patch;
        return !a.empty();
    }
    bool IsCHSMultiLang() override { Ask(L"chs"); return m_answers.chinese; }

private:
    void Ask(const wchar_t* what) { m_world.asked.push_back(what); }
    FakeWorld& m_world;
    ANSWERS m_answers;
};

// The mode is read from the registry on each call, so a loader that switches LastConType before
// asking again gets the other mode's answers; a mode missing from byMode yields null.
InstallationSourceFactory FactoryOf(FakeWorld& world) {
    return [&world](const CProxySettings& proxy) -> std::unique_ptr<IInstallationSource> {
        world.proxies.push_back(proxy);
        auto found = world.byMode.find(GetLastConType());
        if (found == world.byMode.end()) return nullptr;
        return std::unique_ptr<IInstallationSource>(new CFakeSource(world, found->second));
    };
}

// ExecuteDir lives in the product's key, the connection values in its "Update" key.
void SetProductValue(const wchar_t* name, const std::wstring& value) {
    // "ExecuteDir" goes to kProductKey; "CustUrl" and "LastConType" go to kProductUpdateKey.
    const wchar_t* subKey = std::wstring(name) == L"ExecuteDir" ? kProductKey : kProductUpdateKey;
    // An empty value deletes the registry value instead of writing an empty string, so tests can
    // model a missing value.
    if (value.empty()) {
        CScopedRegKey key;
        if (::RegOpenKeyExW(HKEY_CURRENT_USER, subKey, 0, KEY_SET_VALUE, key.Receive()) == ERROR_SUCCESS) {
            ::RegDeleteValueW(key.Get(), name);
        }
        return;
    }
    WriteRegistryString(HKEY_CURRENT_USER, subKey, name, value.c_str());
}

class InstallInfoLoaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test starts in mode CS with an install folder, no CustUrl and an old Server address
        // in the ini.
        SetProductValue(L"ExecuteDir", L"C:\\Tarvex\\Client");
        SetProductValue(L"CustUrl", L"");
        SetProductValue(L"LastConType", L"CS");
        ini.SetPathName(dir.File(L"Velmora.ini").c_str());
        ini.WriteString(L"Velmora", L"Server", L"http://old.example/MwUpdate/Tarvex");
    }
    void TearDown() override {
        for (const wchar_t* name : {L"ExecuteDir", L"CustUrl", L"LastConType"}) SetProductValue(name, L"");
    }
    // busy is optional; the built-in patch address is what GetPatchAddress returns until a load
    // replaces it.
    std::unique_ptr<CInstallInfoLoader> MakeLoader(std::atomic<bool>* busy = nullptr) {
        auto loader = std::unique_ptr<CInstallInfoLoader>(
            new CInstallInfoLoader(ini, dir.Path(), L"http://built.in/MwUpdate/Tarvex", FactoryOf(world), busy));
        // Notices are collected instead of shown.
        loader->SetNoticeSink([this](const std::wstring& text) { notices.push_back(text); });
        return loader;
    }

    testsupport::CTempDir dir{L"loader"};
    CIniFile ini;
    FakeWorld world;
    std::vector<std::wstring> notices;
};

}  // namespace

TEST_F(InstallInfoLoaderTest, ASuccessfulLoadTakesTheAnswersAndWritesTheServer) {
    world.byMode[L"CS"] = ANSWERS();
    world.byMode[L"CS"].chinese = true;
    auto loader = MakeLoader();
    // Before any load the patch address is the built-in one.
    EXPECT_EQ(L"http://built.in/MwUpdate/Tarvex", loader->GetPatchAddress());
    EXPECT_EQ(CInstallInfoLoader::kLoaded, loader->Load(true));
    EXPECT_EQ(L"C:\\Tarvex\\Client", loader->GetInstallFolder());
    EXPECT_EQ(L"고객사", loader->GetCustomerName());
    EXPECT_EQ(L"MWS00001-0001", loader->GetCustomerNumber());
    EXPECT_EQ(L"P-1", loader->GetProductNumber());
    EXPECT_EQ(L"123-45-67890", loader->GetRegNumber());
    EXPECT_EQ(L"http://patch.mine.example/MwUpdate", loader->GetPatchAddress());
    EXPECT_TRUE(loader->IsChinese());
    EXPECT_FALSE(loader->IsLoadFailed());
    // The answered server address replaced the old one in the ini.
    EXPECT_EQ(L"https://update.mine.example/MwUpdate/Tarvex", ini.GetString(L"Velmora", L"Server"));
    // Questions in order: name and number first, then server and patch, then product, registration
    // and language.
    EXPECT_EQ(std::vector<std::wstring>({L"name", L"number", L"server", L"patch", L"product", L"reg", L"chs"}),
              world.asked);
    EXPECT_TRUE(notices.empty());
}

TEST_F(InstallInfoLoaderTest, UseManualServerKeepsServerAndThePatchAddress) {
    world.byMode[L"CS"] = ANSWERS();
    // With UseManualServer set, neither server nor patch is asked, so the ini keeps its old server
    // and the patch address stays built-in.
    ini.WriteString(L"Velmora", L"UseManualServer", L"1");
    auto loader = MakeLoader();
    EXPECT_EQ(CInstallInfoLoader::kLoaded, loader->Load(false));
    EXPECT_EQ(L"http://old.example/MwUpdate/Tarvex", ini.GetString(L"Velmora", L"Server"));
    EXPECT_EQ(L"http://built.in/MwUpdate/Tarvex", loader->GetPatchAddress());
    EXPECT_EQ(std::vector<std::wstring>({L"name", L"number", L"product", L"reg", L"chs"}), world.asked);
}

TEST_F(InstallInfoLoaderTest, NoCustomerNumberAsksNoServerAddressButThePatchAddress) {
    world.byMode[L"CS"] = ANSWERS();
    // An empty customer number skips the server question, but the patch address is still asked and
    // taken.
    world.byMode[L"CS"].number = L"";
    auto loader = MakeLoader();
    EXPECT_EQ(CInstallInfoLoader::kLoaded, loader->Load(false));
    EXPECT_EQ(L"http://old.example/MwUpdate/Tarvex", ini.GetString(L"Velmora", L"Server"));
    EXPECT_EQ(L"http://patch.mine.example/MwUpdate", loader->GetPatchAddress());
}

// First case traced: mode CS has no entry, so the factory returns null; with CustUrl, an install
// folder and UseAuto on, the loader switches to Web, makes a second source that answers, and
// leaves LastConType at Web with two sources made. When the second mode fails too, the first mode
// is restored. Switching away from CS needs CustUrl, switching away from Web does not, and both
// need the install folder; with UseAuto off only one source is made.
TEST_F(InstallInfoLoaderTest, ModeFallbackTable) {
    struct Case {
        const wchar_t* name;
        const wchar_t* mode;
        const wchar_t* custUrl;
        const wchar_t* executeDir;
        bool useAuto;
        std::vector<std::wstring> answeringModes;
        CInstallInfoLoader::LoadResult result;
        const wchar_t* modeAfter;
        int informersMade;
    } cases[] = {
        {L"CS fails, Web answers", L"CS", L"http://cust.example", L"C:\\T", true, {L"Web"},
         CInstallInfoLoader::kLoaded, L"Web", 2},
        {L"CS fails, Web fails too", L"CS", L"http://cust.example", L"C:\\T", true, {},
         CInstallInfoLoader::kFailed, L"CS", 2},
        {L"CS fails, no CustUrl", L"CS", L"", L"C:\\T", true, {L"Web"}, CInstallInfoLoader::kFailed, L"CS", 1},
        {L"CS fails, no install folder", L"CS", L"http://cust.example", L"", true, {L"Web"},
         CInstallInfoLoader::kFailed, L"CS", 1},
        {L"Web fails, CS answers", L"Web", L"", L"C:\\T", true, {L"CS"}, CInstallInfoLoader::kLoaded, L"CS", 2},
        {L"Web fails, CS fails", L"Web", L"", L"C:\\T", true, {}, CInstallInfoLoader::kFailed, L"Web", 2},
        {L"Web fails, no install folder", L"Web", L"", L"", true, {L"CS"}, CInstallInfoLoader::kFailed, L"Web", 1},
        {L"UseAuto off", L"CS", L"http://cust.example", L"C:\\T", false, {L"Web"}, CInstallInfoLoader::kFailed,
         L"CS", 1},
    };
    for (const Case& c : cases) {
        // A fresh world per case, so questions and proxies do not carry over.
        world = FakeWorld();
        for (const std::wstring& mode : c.answeringModes) world.byMode[mode] = ANSWERS();
        SetProductValue(L"LastConType", c.mode);
        SetProductValue(L"CustUrl", c.custUrl);
        SetProductValue(L"ExecuteDir", c.executeDir);
        ini.WriteString(L"Velmora", L"UseAuto", c.useAuto ? L"1" : L"0");
        auto loader = MakeLoader();
        EXPECT_EQ(c.result, loader->Load(false)) << c.name;
        EXPECT_EQ(c.modeAfter, GetLastConType()) << c.name;
        EXPECT_EQ(c.informersMade, static_cast<int>(world.proxies.size())) << c.name;
        // IsLoadFailed is true exactly when the result is not kLoaded.
        EXPECT_EQ(c.result != CInstallInfoLoader::kLoaded, loader->IsLoadFailed()) << c.name;
        if (c.result == CInstallInfoLoader::kFailed) {
            EXPECT_EQ(L"", loader->GetCustomerName()) << c.name;
            EXPECT_EQ(L"", loader->GetCustomerNumber()) << c.name;
        }
    }
}

TEST_F(InstallInfoLoaderTest, AFailedLoadEmptiesWhatAnEarlierLoadFound) {
    world.byMode[L"CS"] = ANSWERS();
    // UseAuto is off, so the second load cannot fall back to another mode.
    ini.WriteString(L"Velmora", L"UseAuto", L"0");
    auto loader = MakeLoader();
    ASSERT_EQ(CInstallInfoLoader::kLoaded, loader->Load(false));
    // The same source now throws, and the failure clears every field the first load filled.
    world.byMode[L"CS"].throws = true;
    EXPECT_EQ(CInstallInfoLoader::kFailed, loader->Load(false));
    EXPECT_TRUE(loader->IsLoadFailed());
    EXPECT_EQ(L"", loader->GetCustomerName());
    EXPECT_EQ(L"", loader->GetProductNumber());
    EXPECT_EQ(L"", loader->GetRegNumber());
    EXPECT_EQ(L"", loader->GetCustomerNumber());
}

// Notices depend only on the customer number: two numbers each give their own notice when asked is
// true and none when it is false, and another number gives none, whatever the name.
TEST_F(InstallInfoLoaderTest, WarningsOfTheLoadNeedOnlyTheNumber) {
    struct Case {
        const wchar_t* number;
        bool asked;
        std::vector<std::wstring> shown;
    } cases[] = {
        {L"MWS80412-0001", true, {L"\r\n\r\n개발서버입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!"}},
        {L"MWS80977-0001", true, {L"\r\n\r\nLumaERP입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!"}},
        {L"MWS80412-0001", false, {}},
        {L"MWS00001-0001", true, {}},
    };
    for (const Case& c : cases) {
        // On the user-interface thread, and off it, where the warning waits
        // until runs may begin again.
        for (const bool excludingRuns : {false, true}) {
            world.byMode[L"CS"] = ANSWERS();
            world.byMode[L"CS"].name = L"아무개";
            world.byMode[L"CS"].number = c.number;
            notices.clear();
            // A fresh flag per run; it must be clear whenever a notice is shown and once the load
            // ends.
            std::atomic<bool> busy{false};
            auto loader = MakeLoader(&busy);
            bool busyAtNotice = false;
            // Replaces the sink from MakeLoader to note whether the flag was set when a notice
            // arrived.
            loader->SetNoticeSink([&](const std::wstring& text) {
                busyAtNotice = busyAtNotice || busy.load();
                notices.push_back(text);
            });
            EXPECT_EQ(CInstallInfoLoader::kLoaded,
                      excludingRuns ? loader->LoadExcludingRuns(c.asked) : loader->Load(c.asked));
            EXPECT_EQ(c.shown, notices) << c.number << " excluding runs " << excludingRuns;
            EXPECT_FALSE(busyAtNotice) << c.number;
            EXPECT_FALSE(busy.load()) << c.number;
        }
    }
}

TEST_F(InstallInfoLoaderTest, NoLoadWhileBusyAndNeverTwoAtOnce) {
    world.byMode[L"CS"] = ANSWERS();
    std::atomic<bool> busy{true};
    auto loader = MakeLoader(&busy);
    // A set busy flag makes Load skip before any source is made, so nothing is filled.
    EXPECT_EQ(CInstallInfoLoader::kSkipped, loader->Load(true));
    EXPECT_TRUE(world.proxies.empty());
    EXPECT_EQ(L"", loader->GetInstallFolder());
    busy = false;

    CScopedKernelHandle block(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    CScopedKernelHandle inQuery(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    world.blockQuery = block.Get();
    world.inQuery = inQuery.Get();
    // Starts at kSkipped, so a worker that never finished fails the later check.
    CInstallInfoLoader::LoadResult first = CInstallInfoLoader::kSkipped;
    // This load blocks in GetCustomerName until block is set.
    std::thread worker([&] { first = loader->Load(false); });
    // Waits until the worker's load is inside the query.
    ASSERT_EQ(WAIT_OBJECT_0, ::WaitForSingleObject(inQuery.Get(), 30000));
    // A second load during the first is skipped rather than waiting.
    EXPECT_EQ(CInstallInfoLoader::kSkipped, loader->Load(false));
    // The strings are read under the lock while the load runs.
    EXPECT_EQ(L"C:\\Tarvex\\Client", loader->GetInstallFolder());
    ::SetEvent(block.Get());
    worker.join();
    EXPECT_EQ(CInstallInfoLoader::kLoaded, first);
    // Only the worker's load made a source.
    EXPECT_EQ(1u, world.proxies.size());
}

TEST_F(InstallInfoLoaderTest, TheLoadCleansTheOldLogsAndPassesTheProxySettings) {
    world.byMode[L"CS"] = ANSWERS();
    ::CreateDirectoryW(dir.File(L"dev_log").c_str(), nullptr);
    // Eight log files, one per day 1 to 8, in dev_log under the folder given to the loader.
    for (int day = 1; day <= 8; ++day) {
        testsupport::WriteFileBytes(dir.File(L"dev_log") + L"\\2024-05-0" + std::to_wstring(day) + L".log", "x");
    }
    // Proxy values in the ini reach the factory as CProxySettings; the port string 3128 becomes
    // the number 3128.
    ini.WriteString(L"Velmora", L"UseProxyServer", L"1");
    ini.WriteString(L"Velmora", L"ProxyAddress", L"proxy.example");
    ini.WriteString(L"Velmora", L"ProxyPort", L"3128");
    auto loader = MakeLoader();
    EXPECT_EQ(CInstallInfoLoader::kLoaded, loader->Load(false));
    // After the load the day-2 file is gone and the day-3 file stays, so the cleanup's cut lies
    // between them.
    EXPECT_FALSE(testsupport::FileExists(dir.File(L"dev_log") + L"\\2024-05-02.log"));
    EXPECT_TRUE(testsupport::FileExists(dir.File(L"dev_log") + L"\\2024-05-03.log"));
    ASSERT_EQ(1u, world.proxies.size());
    EXPECT_TRUE(world.proxies[0].useProxy);
    EXPECT_EQ(L"proxy.example", world.proxies[0].address);
    EXPECT_EQ(3128, world.proxies[0].port);
}

// Only a clean http or https address from the data service reaches
// Velmora.ini; anything else keeps the old value and adds no key, and the
// daily log says what was refused, control characters shown as \xNN.
TEST_F(InstallInfoLoaderTest, OnlyACleanServerAddressIsWritten) {
    // refusedAs is the text expected in the log, with control characters written as \xNN, so CR LF
    // appears as \x0D\x0A.
    const struct {
        const wchar_t* answered;
        const char* refusedAs;  // null: written
    } cases[] = {
        {L"http://new.example/MwUpdate/Tarvex", nullptr},
        {L"HTTPS://new.example/MwUpdate/Tarvex", nullptr},
        {L"http://x/y\r\nUsePatcher=0", "http://x/y\\x0D\\x0AUsePatcher=0"},
        {L"http://x/y\nUsePatcher=0", "http://x/y\\x0AUsePatcher=0"},
        {L"http://x/y\tz", "http://x/y\\x09z"},
        {L"ftp://new.example/MwUpdate", "ftp://new.example/MwUpdate"},
        {L"new.example/http://x", "new.example/http://x"},
        {L"file://C:/Tarvex", "file://C:/Tarvex"},
    };
    // A log that writes into the daily file under the temporary folder; it is attached to each
    // case's loader.
    const std::wstring dailyLog = bcl::CFileAppender::DailyLogPath(dir.Path());
    bcl::CLog log(L"Velmora");
    bcl::CFileAppender appender(300, dailyLog, bcl::kLogPattern);
    log.AddAppender(&appender);
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.answered));
        // Server and UsePatcher are reset for each case, so the checks see only this case's
        // effect.
        ini.WriteString(L"Velmora", L"Server", L"http://old.example/MwUpdate/Tarvex");
        ini.WriteString(L"Velmora", L"UsePatcher", L"1");
        world.byMode[L"CS"] = ANSWERS();
        world.byMode[L"CS"].server = c.answered;
        auto loader = MakeLoader();
        loader->SetLog(&log);
        // Size before the load, so only the lines this case adds are compared.
        const size_t logged = testsupport::ReadFileBytes(dailyLog).size();
        EXPECT_EQ(CInstallInfoLoader::kLoaded, loader->Load(true));
        EXPECT_EQ(c.refusedAs ? L"http://old.example/MwUpdate/Tarvex" : std::wstring(c.answered),
                  ini.GetString(L"Velmora", L"Server"));
        EXPECT_EQ(L"1", ini.GetString(L"Velmora", L"UsePatcher"));
        // An injected line break must never turn "UsePatcher=0" into a key line of its own in the
        // file.
        EXPECT_EQ(std::string::npos, testsupport::ReadFileBytes(dir.File(L"Velmora.ini")).find("UsePatcher=0"));
        const std::string lines = testsupport::ReadFileBytes(dailyLog).substr(logged);
        if (c.refusedAs) {
            EXPECT_NE(std::string::npos,
                      lines.find("[Velmora][warning] update-server address refused, Server kept: " + std::string(c.refusedAs) +
                                 "\r\n"))
                << lines;
        } else {
            // An accepted address adds no log line.
            EXPECT_EQ("", lines);
        }
    }
}
