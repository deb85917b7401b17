/*
 * Tests the naming of Windows versions and the machine facts the agent reports. Each OsCase row
 * becomes OS_VERSION_FACTS through FactsOf, then a COSVersionInfo, and then text through
 * CSystemInfo::GetOSName or COSVersionInfo::OSNameOfCode. Facts without extended data take the
 * path that decides by the registry's product type. CProcessorInfo reads from a scratch key that
 * CScratchKey builds under the current user. CNetworkAdapterInfo is fed FakeAdapters::Query, whose
 * shared static state must be set by Reset before each adapter object is built. The last tests run
 * a probe program under Wine's version settings and read the running machine's own values.
 */
#include <gtest/gtest.h>
#include <windows.h>
#include <shlwapi.h>

#include <cstring>
#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "agent/system/NetworkAdapterInfo.h"
#include "agent/system/OSVersionInfo.h"
#include "agent/system/ProcessorInfo.h"
#include "agent/system/SystemInfo.h"
#include "base/core/ScopedHandle.h"

namespace {

const DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
const DWORD kNT = VER_PLATFORM_WIN32_NT;
const BYTE kWs = VER_NT_WORKSTATION;
const BYTE kSrv = VER_NT_SERVER;
const BYTE kDC = VER_NT_DOMAIN_CONTROLLER;
const WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
const WORD kIA64 = PROCESSOR_ARCHITECTURE_IA64;
const WORD kAMD64 = PROCESSOR_ARCHITECTURE_AMD64;
// Suite-mask bits the table combines in its suite column; the row with kBlade | 0x0010 shows that
// any extra bit beside blade drops the WebEdition name.
const WORD kEnt = 0x0002, kDat = 0x0080, kPers = 0x0200, kBlade = 0x0400;

// One table row: the version facts fed in, then the name and service-pack text expected back,
// which the test joins with one blank.
struct OsCase {
    const char* what;
    DWORD platform, major, minor, build;
    BYTE productType;
    WORD suite;
    WORD arch;
    const wchar_t* csd;
    int productInfo;  // -1: GetProductInfo did not answer
    const wchar_t* name;
    // Empty when the CSD text is empty and the build is still shown, as in " (Build 2195)", so the
    // joined expectation then holds two blanks.
    const wchar_t* servicePack;
};

// Extended version data present in every case of this table.
const OsCase kExtendedCases[] = {
    {"Win32s", VER_PLATFORM_WIN32s, 3, 11, 0, 0, 0, kX86, L"", -1, L"Windows 32s", L""},
    {"unknown platform", 9, 6, 0, 0, kWs, 0, kX86, L"", -1, L"Windows Unknown", L""},
    {"95", k9x, 4, 0, 950, 0, 0, kX86, L" A", -1, L"Windows 95", L""},
    {"95 OSR2 B", k9x, 4, 0, 950, 0, 0, kX86, L" B", -1, L"Windows 95 OSR2", L""},
    {"95 OSR2 C", k9x, 4, 0, 950, 0, 0, kX86, L" C", -1, L"Windows 95 OSR2", L""},
    {"98", k9x, 4, 10, 1998, 0, 0, kX86, L" ", -1, L"Windows 98", L""},
    {"98 SE", k9x, 4, 10, 2222, 0, 0, kX86, L" A ", -1, L"Windows 98 SE", L""},
    {"Me", k9x, 4, 90, 3000, 0, 0, kX86, L"", -1, L"Windows Millennium", L""},
    {"9x 4.20", k9x, 4, 20, 0, 0, 0, kX86, L"", -1, L"Windows Unknown", L""},
    {"9x 5.0", k9x, 5, 0, 0, 0, 0, kX86, L"", -1, L"Windows Unknown", L""},
    {"NT 4 workstation", kNT, 4, 0, 1381, kWs, 0, kX86, L"Service Pack 5", -1, L"Windows NT 4.0 Workstation",
     L"Service Pack 5 (Build 1381)"},
    {"NT 4 server", kNT, 4, 0, 1381, kSrv, 0, kX86, L"Service Pack 3", -1, L"Windows NT 4.0 Server",
     L"Service Pack 3 (Build 1381)"},
    {"NT 4 server enterprise", kNT, 4, 0, 1381, kSrv, kEnt, kX86, L"", -1, L"Windows NT 4.0 Server Enterprise",
     L" (Build 1381)"},
    {"NT 4 on AMD64 keeps the base code", kNT, 4, 0, 1381, kWs, 0, kAMD64, L"", -1, L"Windows Unknown",
     L" (Build 1381)"},
    {"2000 Professional", kNT, 5, 0, 2195, kWs, 0, kX86, L"Service Pack 4", -1, L"Windows 2000 Professional",
     L"Service Pack 4 (Build 2195)"},
    {"2000 personal keeps the base code", kNT, 5, 0, 2195, kWs, kPers, kX86, L"", -1, L"Windows Unknown",
     L" (Build 2195)"},
    {"2000 Server", kNT, 5, 0, 2195, kSrv, 0, kX86, L"", -1, L"Windows 2000 Server", L" (Build 2195)"},
    {"2000 Datacenter", kNT, 5, 0, 2195, kSrv, kDat | kEnt, kX86, L"", -1, L"Windows 2000 Server Advanced",
     L" (Build 2195)"},
    {"2000 Advanced", kNT, 5, 0, 2195, kDC, kEnt, kX86, L"", -1, L"Windows 2000 Server Advanced",
     L" (Build 2195)"},
    {"XP Home", kNT, 5, 1, 2600, kWs, kPers, kX86, L"Service Pack 2", -1, L"Windows XP Home",
     L"Service Pack 2 (Build 2600)"},
    {"XP Professional", kNT, 5, 1, 2600, kWs, 0, kX86, L"Service Pack 3", -1, L"Windows XP Professional",
     L"Service Pack 3 (Build 2600)"},
    {"XP on AMD64", kNT, 5, 1, 2600, kWs, 0, kAMD64, L"", -1, L"Windows XP", L" (Build 2600)"},
    {"XP x64 workstation keeps 5.2", kNT, 5, 2, 3790, kWs, 0, kAMD64, L"Service Pack 2", -1,
     L"Windows Server 2003", L"Service Pack 2 (Build 3790)"},
    {"2003", kNT, 5, 2, 3790, kSrv, 0, kX86, L"", -1, L"Windows Server 2003", L" (Build 3790)"},
    {"2003 Enterprise", kNT, 5, 2, 3790, kSrv, kEnt, kX86, L"", -1, L"Windows Server 2003 Enterprise",
     L" (Build 3790)"},
    {"2003 Datacenter", kNT, 5, 2, 3790, kDC, kDat, kX86, L"", -1, L"Windows Server 2003 Datacenter",
     L" (Build 3790)"},
    {"2003 Web", kNT, 5, 2, 3790, kSrv, kBlade, kX86, L"", -1, L"Windows Server 2003 WebEdition",
     L" (Build 3790)"},
    {"2003 blade with another bit", kNT, 5, 2, 3790, kSrv, kBlade | 0x0010, kX86, L"", -1, L"Windows Server 2003",
     L" (Build 3790)"},
    {"2003 IA64", kNT, 5, 2, 3790, kSrv, 0, kIA64, L"", -1, L"Windows Server 2003 for Itanium64", L" (Build 3790)"},
    {"2003 IA64 Enterprise", kNT, 5, 2, 3790, kSrv, kEnt, kIA64, L"", -1,
     L"Windows Server 2003 for Itanium64 Enterprise", L" (Build 3790)"},
    {"2003 IA64 Datacenter", kNT, 5, 2, 3790, kSrv, kDat, kIA64, L"", -1,
     L"Windows Server 2003 for Itanium64 Datacenter", L" (Build 3790)"},
    {"2003 AMD64", kNT, 5, 2, 3790, kSrv, 0, kAMD64, L"", -1, L"Windows Server 2003 for AMD64", L" (Build 3790)"},
    {"2003 AMD64 Enterprise", kNT, 5, 2, 3790, kSrv, kEnt, kAMD64, L"", -1,
     L"Windows Server 2003 for AMD64 Enterprise", L" (Build 3790)"},
    {"2003 AMD64 Datacenter", kNT, 5, 2, 3790, kDC, kDat, kAMD64, L"", -1,
     L"Windows Server 2003 for AMD64 Datacenter", L" (Build 3790)"},
    {"Vista on AMD64", kNT, 6, 0, 6001, kWs, 0, kAMD64, L"Service Pack 1", -1, L"Windows Vista",
     L"Service Pack 1 (Build 6001)"},
    {"Vista Home x86", kNT, 6, 0, 6000, kWs, kPers, kX86, L"", -1, L"Windows Vista Home", L" (Build 6000)"},
    {"2008", kNT, 6, 0, 6001, kSrv, 0, kAMD64, L"", -1, L"Windows Server 2008", L" (Build 6001)"},
    {"2008 Enterprise", kNT, 6, 0, 6001, kSrv, kEnt, kAMD64, L"", -1, L"Windows Server 2008 Enterprise",
     L" (Build 6001)"},
    {"2008 Datacenter", kNT, 6, 0, 6001, kDC, kDat | kEnt, kAMD64, L"", -1, L"Windows Server 2008 Datacenter",
     L" (Build 6001)"},
    {"6.1 server falls to 9", kNT, 6, 1, 7601, kSrv, 0, kAMD64, L"", -1, L"Windows NT 4.0 Server",
     L" (Build 7601)"},
    {"6.1 server enterprise falls to 10", kNT, 6, 1, 7601, kSrv, kEnt, kAMD64, L"", 9,
     L"Windows NT 4.0 Server Enterprise", L" (Build 7601)"},
    {"6.1 server, product type 18 leaves it", kNT, 6, 1, 7601, kSrv, 0, kAMD64, L"", 18,
     L"Windows NT 4.0 Server", L" (Build 7601)"},
    {"build above 16 bits", kNT, 5, 1, 0x10000 + 2600, kWs, 0, kX86, L"", -1, L"Windows XP Professional",
     L" (Build 2600)"},
};

// The product types of GetProductInfo on version 6 and what they name.
const struct {
    // The type GetProductInfo answers; 0, 18 and 0x30 sit outside the refined range and leave the
    // plain "Windows Vista" of a 6.0 workstation.
    DWORD type;
    const wchar_t* name;
} kProductTypes[] = {
    {1, L"Windows Vista Ultimate"}, {2, L"Windows Vista HomeBasic"}, {3, L"Windows Vista HomePremium"},
    {4, L"Windows Vista Enterprise"}, {5, L"Windows Vista HomeBasic"}, {6, L"Windows Vista Business"},
    {7, L"Windows Server 2008 Standard Full"}, {8, L"Windows Server 2008 Datacenter Full"},
    {9, L"Windows Vista"}, {10, L"Windows Server 2008 Enterprise Full"}, {11, L"Windows Vista Starter"},
    {12, L"Windows Server 2008 Datacenter Core"}, {13, L"Windows Server 2008 Standard Core"},
    {14, L"Windows Server 2008 Enterprise Core"}, {15, L"Windows Server 2008 Enterprise IA64"},
    {16, L"Windows Vista Business"}, {17, L"Windows Server 2008 WebServer"}, {0, L"Windows Vista"},
    {18, L"Windows Vista"}, {0x30, L"Windows Vista"},
};

// Builds extended facts from a row, with the size field set to OSVERSIONINFOEXW so the extended
// fields count.
OS_VERSION_FACTS FactsOf(const OsCase& c) {
    OS_VERSION_FACTS facts;
    facts.versionKnown = true;
    facts.extended = true;
    facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    facts.version.dwPlatformId = c.platform;
    facts.version.dwMajorVersion = c.major;
    facts.version.dwMinorVersion = c.minor;
    facts.version.dwBuildNumber = c.build;
    facts.version.wProductType = c.productType;
    facts.version.wSuiteMask = c.suite;
    ::lstrcpynW(facts.version.szCSDVersion, c.csd, 128);
    facts.architecture = c.arch;
    // A productInfo of -1 becomes an unanswered query with type 0, so version 6 rows with -1 keep
    // the code their version and suite give.
    facts.productInfoAnswered = c.productInfo >= 0;
    facts.productInfoType = c.productInfo >= 0 ? c.productInfo : 0;
    return facts;
}

// The adapter query answers no data, so building this CSystemInfo reads no adapter; only the name
// of the given version facts is formed.
std::wstring OSName(const OS_VERSION_FACTS& facts) {
    CSystemInfo info{CNetworkAdapterInfo([](PIP_ADAPTER_INFO, PULONG) -> DWORD { return ERROR_NO_DATA; })};
    return info.GetOSName(COSVersionInfo(facts));
}

}  // namespace

// Each row is checked as name, blank, service-pack text; for example NT 4 workstation with
// "Service Pack 5" and build 1381 must give "Windows NT 4.0 Workstation Service Pack 5 (Build
// 1381)". The build row 0x10000 + 2600 shows that only the low 16 bits, 2600, are printed.
TEST(OSVersionInfoTest, NamesEveryEditionOfTheTable) {
    for (const OsCase& c : kExtendedCases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(std::wstring(c.name) + L" " + c.servicePack, OSName(FactsOf(c)));
    }
}

// A 6.0 workstation on AMD64 is given each product type in turn, and the resulting code must name
// the table's text through OSNameOfCode.
TEST(OSVersionInfoTest, VersionSixIsRefinedByTheProductType) {
    for (const auto& p : kProductTypes) {
        SCOPED_TRACE(p.type);
        OsCase vista = {"", kNT, 6, 0, 6000, kWs, 0, kAMD64, L"", static_cast<int>(p.type), L"", L""};
        COSVersionInfo os(FactsOf(vista));
        EXPECT_EQ(std::wstring(p.name), COSVersionInfo::OSNameOfCode(os.GetOSCode()));
    }
    // Not refined below version 6, nor without an answer.
    OsCase xp = {"", kNT, 5, 1, 2600, kWs, 0, kX86, L"", 1, L"", L""};
    // Product type 1 names Vista Ultimate on version 6, but on 5.1 the answer is ignored and the
    // code stays 18.
    EXPECT_EQ(18, COSVersionInfo(FactsOf(xp)).GetOSCode());
}

// Facts without extended data leave the registry's product type string to decide the edition; the
// cases mix letter case ("servernt", "LanmanNT", "WINNT"), so the comparison ignores case. An
// unread type keeps the version's base code and no text.
TEST(OSVersionInfoTest, WithoutExtendedDataTheRegistryProductTypeDecides) {
    struct {
        DWORD major, minor;
        bool read;
        const wchar_t* type;
        int code;
        const wchar_t* servicePack;
    } cases[] = {
        {4, 0, true, L"WinNT", 8, L"SP (Build 1381)"},
        {4, 0, true, L"LANMANNT", 9, L"SP (Build 1381)"},
        {4, 0, true, L"servernt", 10, L"SP (Build 1381)"},
        {5, 0, true, L"LanmanNT", 13, L"SP (Build 1381)"},
        {5, 0, true, L"ServerNT", 15, L"SP (Build 1381)"},
        {5, 2, true, L"LANMANNT", 19, L"SP (Build 1381)"},
        {5, 2, true, L"SERVERNT", 20, L"SP (Build 1381)"},
        {5, 1, true, L"WINNT", 16, L"SP (Build 1381)"},
        {5, 0, true, L"other", 11, L"SP (Build 1381)"},
        {5, 2, false, L"", 19, L""},  // unreadable: the base code and no text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.type));
        // A default OS_VERSION_FACTS has no extended data, so only the fields set below reach
        // COSVersionInfo.
        OS_VERSION_FACTS facts;
        facts.versionKnown = true;
        facts.version.dwPlatformId = kNT;
        facts.version.dwMajorVersion = c.major;
        facts.version.dwMinorVersion = c.minor;
        // The build is fixed at 1381 for every case, which is why every readable case, whatever
        // its version, expects "SP (Build 1381)".
        facts.version.dwBuildNumber = 1381;
        ::lstrcpyW(facts.version.szCSDVersion, L"SP");
        facts.productTypeRead = c.read;
        facts.productType = c.type;
        COSVersionInfo os(facts);
        EXPECT_EQ(c.code, os.GetOSCode());
        wchar_t text[128];
        // GetServicePackText writes into the caller's 128-character buffer and returns that same
        // pointer.
        EXPECT_EQ(text, os.GetServicePackText(text));
        EXPECT_STREQ(c.servicePack, text);
    }
}

// Covers the service-pack text: the CSD text as given, a rewrite for one hotfix, cutting, a null
// buffer, and facts with no version.
TEST(OSVersionInfoTest, ServicePackTextRules) {
    OsCase nt4 = {"", kNT, 4, 0, 1381, kWs, 0, kX86, L"service pack 6", -1, L"", L""};
    OS_VERSION_FACTS facts = FactsOf(nt4);
    // The CSD text is kept in its own letter case and the build is appended in parentheses.
    EXPECT_STREQ(L"service pack 6 (Build 1381)", COSVersionInfo(facts).ServicePackText());
    facts.hotfixQ246009 = true;
    // With hotfixQ246009 set, Service Pack 6 of version 4 is written as "Service Pack 6a" even
    // though the CSD text was lower case.
    EXPECT_STREQ(L"Service Pack 6a (Build 1381)", COSVersionInfo(facts).ServicePackText());
    // The hotfix only matters for Service Pack 6 of version 4.
    ::lstrcpyW(facts.version.szCSDVersion, L"Service Pack 5");
    EXPECT_STREQ(L"Service Pack 5 (Build 1381)", COSVersionInfo(facts).ServicePackText());
    // A long CSD text is cut to 127 characters.
    std::wstring csd(127, L'x');
    ::lstrcpynW(facts.version.szCSDVersion, csd.c_str(), 128);
    // A 127-character CSD fills the whole text, leaving no room for " (Build 1381)", so the result
    // is the CSD alone.
    EXPECT_EQ(csd, std::wstring(COSVersionInfo(facts).ServicePackText()));
    // A null buffer is handed back as null.
    EXPECT_EQ(nullptr, COSVersionInfo(facts).GetServicePackText(nullptr));
    // No version answer: code 0 and no text.
    COSVersionInfo none{OS_VERSION_FACTS()};
    // Default facts have versionKnown false, which gives code 0 and an empty service-pack text.
    EXPECT_EQ(0, none.GetOSCode());
    EXPECT_STREQ(L"", none.ServicePackText());
}

// Codes below, above and inside gaps of the name table (-1, 52, 6, 11, 0) all give "Windows
// Unknown"; the other rows pin the first and last named entries as the table spells them.
TEST(OSVersionInfoTest, NameTableEdges) {
    const struct {
        int code;
        const wchar_t* name;
    } cases[] = {{0, L"Windows Unknown"}, {6, L"Windows Unknown"}, {11, L"Windows Unknown"},
                 {52, L"Windows Unknown"}, {-1, L"Windows Unknown"}, {7, L"Windows NT 3.51"},
                 {30, L"Windows Vista Unlinsed"}, {39, L"Windows Server 2008 Unlinsed"},
                 {47, L"Windows Server 2008 Standard"}, {51, L"Windows 32s"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_STREQ(c.name, COSVersionInfo::OSNameOfCode(c.code));
    }
}

// The probe itself under a few of Wine's version settings: a small program
// prints the Windows text of the upgrade history.
TEST(OSVersionInfoTest, ProbesTheVersionsWineReports) {
    // A Wine version setting, and the UTF-8 text the probe's output must begin with; each name
    // ends in the blank that comes before the service-pack text.
    const struct {
        const wchar_t* version;
        const char* name;
    } cases[] = {
        {L"winxp", "Windows XP "},                      // 5.1 workstation on AMD64: the base code
        {L"winxp64", "Windows Server 2003 "},           // 5.2 workstation on AMD64
        {L"win2003", "Windows Server 2003 for AMD64 "}, // 5.2 server on AMD64
        // Version 6 is refined by GetProductInfo, which answers 7 (standard server) under Wine.
        {L"win2008", "Windows Server 2008 Standard Full "},
        {L"win7", "Windows Server 2008 Standard Full "},
    };
    // The probe is expected in the same folder as the test binaries.
    const std::wstring probe = testsupport::BinFolder() + L"\\velmora_sysinfo_probe.exe";
    testsupport::CTempDir dir(L"sysinfo");
    for (const auto& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.version));
        // Sets Wine's version for the probe's program name only; the test stops if the setting was
        // not applied.
        testsupport::CWineVersionFor version(L"velmora_sysinfo_probe.exe", c.version);
        ASSERT_TRUE(version.Applied());
        const std::wstring out = dir.File(std::wstring(c.version) + L".txt");
        // Preset to a value the probe never returns, so a run that leaves it unset fails the zero
        // check.
        DWORD code = 0xFFFFFFFF;
        // Both paths are quoted so that folders with blanks survive; the run is given 30000 ms.
        ASSERT_TRUE(testsupport::RunProcess(L"\"" + probe + L"\" \"" + out + L"\"", L"", 30000, &code));
        EXPECT_EQ(0u, code);
        const std::string text = testsupport::ReadFileBytes(out);
        // A match at offset 0 means the text starts with the expected name rather than merely
        // containing it.
        EXPECT_EQ(0u, text.find(c.name)) << text;
        // Whatever the service pack, the build part must be present.
        EXPECT_NE(std::string::npos, text.find("(Build ")) << text;
    }
}

namespace {

// A scratch key below the current user for the processor values.
class CScratchKey {
public:
    // Deletes whatever a previous run left at the path before creating it, so each test starts
    // from an empty key.
    CScratchKey() {
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
        ::RegCreateKeyExW(HKEY_CURRENT_USER, kPath, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m_key.Receive(), nullptr);
    }
    // Closes the key handle before deleting the tree beneath it.
    ~CScratchKey() {
        m_key.Reset();
        ::RegDeleteTreeW(HKEY_CURRENT_USER, kPath);
    }
    void Set(const wchar_t* name, const std::wstring& text) {
        // The byte count includes the terminator: 49 characters become 100 bytes.
        const DWORD bytes = static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t));
        ::RegSetValueExW(m_key.Get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), bytes);
    }
    // CProcessorInfo is pointed at this path under HKEY_CURRENT_USER in place of the hardware key.
    static constexpr const wchar_t* kPath = L"Software\\VelmoraTest\\CentralProcessor0";

private:
    CScopedRegKey m_key;
};

}  // namespace

// Covers three cases: a name string whose leading blanks are dropped; an empty name, which falls
// back to identifier, blank, vendor; and a key that does not exist, which gives empty fields and
// drops the joining blank as well.
TEST(ProcessorInfoTest, NameOrIdentifierAndVendor) {
    {
        CScratchKey key;
        key.Set(L"ProcessorNameString", L"   Test CPU @ 2.00GHz");
        key.Set(L"Identifier", L"Intel64 Family 6");
        key.Set(L"VendorIdentifier", L"GenuineIntel");
        CProcessorInfo cpu(HKEY_CURRENT_USER, CScratchKey::kPath);
        EXPECT_STREQ(L"Intel64 Family 6", cpu.identifier);
        EXPECT_EQ(L"Test CPU @ 2.00GHz", cpu.DisplayName());
    }
    {
        CScratchKey key;
        key.Set(L"Identifier", L"Intel64 Family 6");
        key.Set(L"VendorIdentifier", L"GenuineIntel");
        key.Set(L"ProcessorNameString", L"");
        EXPECT_EQ(L"Intel64 Family 6 GenuineIntel", CProcessorInfo(HKEY_CURRENT_USER, CScratchKey::kPath).DisplayName());
    }
    // No key: everything empty, and the joined text loses its blank.
    CProcessorInfo none(HKEY_CURRENT_USER, L"Software\\VelmoraTest\\NoSuchKey");
    EXPECT_EQ(L"", none.DisplayName());
}

// The 100-byte limit counts the terminator: 49 characters fit exactly, while 50 characters (102
// bytes) and 51 do not.
TEST(ProcessorInfoTest, ValuesAreReadUpTo100BytesAndAlwaysTerminated) {
    CScratchKey key;
    const std::wstring fortyNine(49, L'N');  // 98 bytes and the terminator: exactly 100
    key.Set(L"ProcessorNameString", fortyNine);
    key.Set(L"Identifier", std::wstring(51, L'I'));  // longer than 100 bytes: not read
    key.Set(L"VendorIdentifier", std::wstring(50, L'V'));  // 100 bytes and the terminator: too long
    CProcessorInfo cpu(HKEY_CURRENT_USER, CScratchKey::kPath);
    // The name fits, so the identifier and vendor fallback does not apply here.
    EXPECT_EQ(fortyNine, std::wstring(cpu.processorName));
    // A value too long for the buffer leaves its field empty rather than cut.
    EXPECT_STREQ(L"", cpu.identifier);
    EXPECT_STREQ(L"", cpu.vendorIdentifier);
}

namespace {

// Adapter lists the tests hand to CNetworkAdapterInfo in place of GetAdaptersInfo.
struct FakeAdapters {
    // Answer of the first call whenever it is anything other than ERROR_BUFFER_OVERFLOW.
    static DWORD firstResult;
    static ULONG needed;  // bytes the list needs
    // Counted across calls so the tests can check how many queries the buffer sizing took.
    static int calls;
    // Second address entry of adapter 0; it is static so the pointer Fill links into the buffer
    // stays valid after Fill returns.
    static IP_ADDR_STRING second;

    static void Fill(IP_ADAPTER_INFO* a, int count) {
        std::memset(a, 0, sizeof(IP_ADAPTER_INFO) * count);
        for (int i = 0; i < count; ++i) {
            a[i].Next = i + 1 < count ? &a[i + 1] : nullptr;
            a[i].AddressLength = 6;
            const BYTE mac[6] = {0x00, 0x1a, 0x2b, 0x3c, 0x4d, static_cast<BYTE>(0x5e + i)};
            std::memcpy(a[i].Address, mac, 6);
            a[i].Type = MIB_IF_TYPE_ETHERNET;
            std::strcpy(a[i].Description, "Test adapter");
            std::sprintf(a[i].IpAddressList.IpAddress.String, "10.0.0.%d", 5 + i);
            std::strcpy(a[i].IpAddressList.IpMask.String, "255.255.255.0");
            std::strcpy(a[i].GatewayList.IpAddress.String, "10.0.0.1");
        }
        a[0].HaveWins = TRUE;
        std::strcpy(a[0].PrimaryWinsServer.IpAddress.String, "10.0.0.2");
        std::memset(&second, 0, sizeof(second));
        std::strcpy(second.IpAddress.String, "192.168.1.9");
        std::strcpy(second.IpMask.String, "255.255.0.0");
        a[0].IpAddressList.Next = &second;
    }

    // The first call returns firstResult unless that is the overflow code. Otherwise a buffer
    // smaller than `needed` gets the required size written back and ERROR_BUFFER_OVERFLOW. A large
    // enough buffer is filled with needed / sizeof(IP_ADAPTER_INFO) adapters.
    static DWORD WINAPI Query(PIP_ADAPTER_INFO buffer, PULONG length) {
        ++calls;
        if (calls == 1 && firstResult != ERROR_BUFFER_OVERFLOW) return firstResult;
        if (*length < needed) {
            *length = needed;
            return ERROR_BUFFER_OVERFLOW;
        }
        Fill(buffer, static_cast<int>(needed / sizeof(IP_ADAPTER_INFO)));
        return ERROR_SUCCESS;
    }

    // Sets the first answer, sizes the list for `adapters` entries and restarts the call count.
    static void Reset(DWORD first, int adapters) {
        firstResult = first;
        needed = static_cast<ULONG>(sizeof(IP_ADAPTER_INFO) * adapters);
        calls = 0;
    }
};
// Until Reset is called, the fake answers as if no list were needed.
DWORD FakeAdapters::firstResult = ERROR_BUFFER_OVERFLOW;
ULONG FakeAdapters::needed = 0;
int FakeAdapters::calls = 0;
IP_ADDR_STRING FakeAdapters::second;

}  // namespace

// The texts all come from the first adapter. Its two addresses are joined with CRLF, the MAC is
// upper-case hex with colons, and the type is MIB_IF_TYPE_ETHERNET printed as its number 6. DHCP
// fields left zeroed by Fill show as "N/A".
TEST(NetworkAdapterInfoTest, FirstAdapterTexts) {
    FakeAdapters::Reset(ERROR_BUFFER_OVERFLOW, 2);
    CNetworkAdapterInfo info(FakeAdapters::Query);
    EXPECT_EQ(L"Success!", info.GetStatus());
    EXPECT_EQ(L"00:1A:2B:3C:4D:5E", info.GetMacAddress());
    EXPECT_EQ(L"10.0.0.5\r\n192.168.1.9", info.GetIPAddress());
    EXPECT_EQ(L"255.255.255.0", info.GetSubnetMask());
    EXPECT_EQ(L"Test adapter", info.GetDescription());
    EXPECT_EQ(L"6", info.GetAdapterType());
    EXPECT_EQ(L"10.0.0.1", info.GetGateway());
    EXPECT_EQ(L"10.0.0.2", info.GetPrimaryWins());
    EXPECT_EQ(L"N/A", info.GetDhcpServer());

    // CSystemInfo takes its address fields from the adapter object given, while the database
    // fields keep their fixed values.
    CSystemInfo system(info);
    EXPECT_EQ(L"10.0.0.5\r\n192.168.1.9", system.Get(SI_IP_ADDRESSES));
    EXPECT_EQ(L"255.255.255.0", system.Get(SI_SUBNET_MASK));
    EXPECT_EQ(L"00:1A:2B:3C:4D:5E", system.Get(SI_MAC_ADDRESS));
    EXPECT_EQ(L"127.0.0.1", system.Get(SI_DATABASE_SERVER));
    EXPECT_EQ(L"Microsoft SQL Server", system.Get(SI_DATABASE_PRODUCT));
}

// A list longer than the first 4096 bytes is read whole: the buffer grows to
// the size the first call asks for.
TEST(NetworkAdapterInfoTest, BufferGrowsToTheSizeTheListNeeds) {
    // Two entries more than fit in 4096 bytes, so the first answer must be an overflow.
    const int adapters = 4096 / sizeof(IP_ADAPTER_INFO) + 2;
    FakeAdapters::Reset(ERROR_BUFFER_OVERFLOW, adapters);
    CNetworkAdapterInfo info(FakeAdapters::Query);
    // One call to learn the size and one to fill the grown buffer.
    EXPECT_EQ(2, FakeAdapters::calls);
    EXPECT_EQ(L"Success!", info.GetStatus());
    EXPECT_EQ(L"00:1A:2B:3C:4D:5E", info.GetMacAddress());
}

// Each failing first answer maps to its own status, and ERROR_INVALID_PARAMETER falls to the
// catch-all text; the address texts stay empty, in CSystemInfo as well.
TEST(NetworkAdapterInfoTest, FailuresLeaveTheTextsEmpty) {
    const struct {
        DWORD first;
        const wchar_t* status;
    } cases[] = {
        {ERROR_NOT_SUPPORTED, L"The system not support GetAdaptersInfo API function!"},
        {ERROR_NO_DATA, L"No net device information!"},
        {ERROR_INVALID_PARAMETER, L"Unknow error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FakeAdapters::Reset(c.first, 1);
        CNetworkAdapterInfo info(FakeAdapters::Query);
        EXPECT_EQ(c.status, info.GetStatus());
        EXPECT_EQ(L"", info.GetIPAddress());
        EXPECT_EQ(L"", info.GetSubnetMask());
        EXPECT_EQ(L"", info.GetMacAddress());
        CSystemInfo system(info);
        EXPECT_EQ(L"", system.Get(SI_IP_ADDRESSES));
    }
}

// Compares against what Windows itself reports on the machine running the test.
TEST(SystemInfoTest, GettersOfTheRunningMachine) {
    CSystemInfo info;
    wchar_t name[260] = {};
    DWORD size = 260;
    ASSERT_TRUE(::GetComputerNameW(name, &size));
    EXPECT_EQ(name, info.GetComputerName());
    EXPECT_EQ(name, info.Get(SI_COMPUTER_NAME));
    // The total physical memory as the system reports it, in the shell's format.
    MEMORYSTATUSEX memory = {};
    memory.dwLength = sizeof(memory);
    ASSERT_TRUE(::GlobalMemoryStatusEx(&memory));
    wchar_t total[100] = {};
    // StrFormatByteSizeW gives the shell's byte-size format, which GetMemorySize must match
    // exactly.
    ASSERT_NE(nullptr, ::StrFormatByteSizeW(static_cast<LONGLONG>(memory.ullTotalPhys), total, 100));
    EXPECT_EQ(std::wstring(total), info.GetMemorySize());
    EXPECT_EQ(std::wstring(total), info.Get(SI_MEMORY_SIZE));
    EXPECT_FALSE(info.GetOSName().empty());
    // The processor's name as the registry holds it (leading blanks dropped); a
    // name longer than the 100 bytes read gives way to identifier and vendor.
    auto value = [](const wchar_t* name) {
        wchar_t text[260] = {};
        DWORD bytes = sizeof(text);
        ::RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", name,
                       RRF_RT_REG_SZ, nullptr, text, &bytes);
        // A value that cannot be read leaves the zeroed buffer, so the result is empty.
        return std::wstring(text);
    };
    std::wstring processor = value(L"ProcessorNameString");
    // Mirrors CProcessorInfo's 100-byte limit: a name whose characters plus terminator exceed 100
    // bytes is replaced by identifier, blank, vendor.
    if ((processor.size() + 1) * sizeof(wchar_t) > 100) processor = value(L"Identifier") + L" " + value(L"VendorIdentifier");
    // Leading blanks are dropped, as CProcessorInfo does.
    processor.erase(0, processor.find_first_not_of(L' '));
    ASSERT_FALSE(processor.empty());
    EXPECT_EQ(processor, info.GetProcessorName());
    EXPECT_EQ(processor, info.Get(SI_PROCESSOR));
    // The adapter of the real machine (Wine lists at least one).
    EXPECT_EQ(CNetworkAdapterInfo().GetIPAddress(), info.Get(SI_IP_ADDRESSES));
}
