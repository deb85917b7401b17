/*
 * Tests how COSVersion classifies the running system, in three ways. Table rows are turned by
 * FactsOf into OS_PROBE_FACTS shaped the way each version query would fill them. Default facts
 * stand for a failed query. A real probe program is run under Wine's per-program version settings.
 * For every input, the test compares the OS code, NT flag, 64-bit flag, processor flag and service
 * pack that COSVersion derives from the facts passed to its constructor.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "StandInRecorder.h"
#include "TestSupport.h"
#include "shell/os/OSVersion.h"

namespace {

// kNoNative equals none of the three architecture constants, and FactsOf turns it into
// hasNativeSystemInfo being false.
enum Arch : WORD { kNoNative = 0xFFFE, kX86 = PROCESSOR_ARCHITECTURE_INTEL, kIA64 = PROCESSOR_ARCHITECTURE_IA64,
                   kAMD64 = PROCESSOR_ARCHITECTURE_AMD64 };

// One version record, made of query inputs followed by the expected results. The row "NT 4.0 SP6"
// ("service pack 6") expects 6, while "NT 4.0 SP6a" with the same servicePack expects 0xFFFF. So
// the expected number depends on the CSD text as well as the major number.
struct VersionCase {
    const char* what;
    DWORD platform, major, minor;
    BYTE productType;
    WORD suite;
    // For 9x rows, this text alone separates otherwise equal records: " A" gives code 1 while " B"
    // and " C" give 2, and on 4.10, " " gives 3 while " A " gives 4.
    const wchar_t* csd;
    WORD servicePack;
    WORD arch;       // kNoNative: GetNativeSystemInfo missing
    bool extended;   // the extended query answered
    int code;
    bool is64;
    bool processorFlag;
    WORD expectedServicePack;
};

// These are short aliases that keep each table row on one line.
const DWORD k9x = VER_PLATFORM_WIN32_WINDOWS;
const DWORD kNT = VER_PLATFORM_WIN32_NT;
const BYTE kWs = VER_NT_WORKSTATION;
const BYTE kSrv = VER_NT_SERVER;
const BYTE kDC = VER_NT_DOMAIN_CONTROLLER;
const WORD kPersonal = VER_SUITE_PERSONAL;

// Rows that differ in one field pin down each rule. The 2000 workstation gives code 8, but adding
// the personal suite gives 7. XP Home gives 10 and Professional gives 11. XP on AMD64 gives 9. A
// 5.2 workstation gives 9 with is64 on AMD64 but 12 on x86. Rows with extended false never fill
// product type, suite or service pack.
const VersionCase kCases[] = {
    {"Win32s", VER_PLATFORM_WIN32s, 3, 10, 0, 0, L"", 0, kNoNative, true, 0, false, true, 0xFFFF},
    {"unknown platform", 7, 6, 1, kWs, 0, L"", 0, kX86, true, 0, false, true, 0xFFFF},
    {"9x below 4", k9x, 3, 95, 0, 0, L"", 0, kNoNative, true, 0, false, true, 0xFFFF},
    {"9x 4.20", k9x, 4, 20, 0, 0, L"", 0, kNoNative, true, 0, false, true, 0xFFFF},
    {"95", k9x, 4, 0, 0, 0, L" A", 0, kNoNative, true, 1, false, true, 0xFFFF},
    {"95 OSR2 B", k9x, 4, 0, 0, 0, L" B", 0, kNoNative, true, 2, false, true, 0xFFFF},
    {"95 OSR2 C", k9x, 4, 0, 0, 0, L" C", 0, kNoNative, true, 2, false, true, 0xFFFF},
    {"98", k9x, 4, 10, 0, 0, L" ", 0, kNoNative, true, 3, false, true, 0xFFFF},
    {"98 SE", k9x, 4, 10, 0, 0, L" A ", 0, kNoNative, true, 4, false, true, 0xFFFF},
    {"Me", k9x, 4, 90, 0, 0, L"", 0, kNoNative, true, 5, false, true, 0xFFFF},
    {"9x 4.91", k9x, 4, 91, 0, 0, L"", 0, kNoNative, true, 100, false, true, 0xFFFF},
    {"9x 5.0", k9x, 5, 0, 0, 0, L"", 0, kNoNative, true, 100, false, true, 0xFFFF},
    {"NT 3.51", kNT, 3, 51, kWs, 0, L"Service Pack 5", 5, kNoNative, true, 6, false, true, 0xFFFF},
    {"NT 4.0 SP6", kNT, 4, 0, kWs, 0, L"service pack 6", 6, kX86, true, 6, false, true, 6},
    {"NT 4.0 SP6a", kNT, 4, 0, kWs, 0, L"Service Pack 6a", 6, kX86, true, 6, false, true, 0xFFFF},
    {"NT 5.3", kNT, 5, 3, kWs, 0, L"", 0, kX86, true, 6, false, true, 0xFFFF},
    {"2000 without native info", kNT, 5, 0, kWs, 0, L"Service Pack 4", 4, kNoNative, true, 7, false, true, 4},
    {"2000 workstation", kNT, 5, 0, kWs, 0, L"", 4, kX86, true, 8, false, false, 4},
    {"2000 workstation personal", kNT, 5, 0, kWs, kPersonal, L"", 4, kX86, true, 7, false, false, 4},
    {"2000 server", kNT, 5, 0, kSrv, 0, L"", 1, kX86, true, 7, false, true, 1},
    {"XP without native info", kNT, 5, 1, kWs, 0, L"", 2, kNoNative, true, 9, false, true, 2},
    {"XP Home", kNT, 5, 1, kWs, kPersonal, L"", 3, kX86, true, 10, false, false, 3},
    {"XP Professional", kNT, 5, 1, kWs, 0, L"", 3, kX86, true, 11, false, false, 3},
    {"XP on AMD64", kNT, 5, 1, kWs, 0, L"", 3, kAMD64, true, 9, false, true, 3},
    {"XP plain record", kNT, 5, 1, 0, 0, L"", 0, kX86, false, 9, false, true, 0xFFFF},
    {"5.2 workstation AMD64", kNT, 5, 2, kWs, 0, L"", 2, kAMD64, true, 9, true, true, 2},
    {"5.2 workstation x86", kNT, 5, 2, kWs, 0, L"", 2, kX86, true, 12, false, false, 2},
    {"2003 server x86", kNT, 5, 2, kSrv, 0, L"", 1, kX86, true, 12, false, true, 1},
    {"2003 server AMD64", kNT, 5, 2, kSrv, 0, L"", 2, kAMD64, true, 12, true, true, 2},
    {"2003 domain controller IA64", kNT, 5, 2, kDC, 0, L"", 1, kIA64, true, 12, true, false, 1},
    {"2003 without native info", kNT, 5, 2, kSrv, 0, L"", 1, kNoNative, true, 12, false, true, 1},
    {"6.0 workstation", kNT, 6, 0, kWs, 0, L"", 2, kAMD64, true, 13, false, true, 0xFFFF},
    {"6.0 workstation x86", kNT, 6, 0, kWs, 0, L"", 2, kX86, true, 13, false, false, 0xFFFF},
    {"6.0 server", kNT, 6, 0, kSrv, 0, L"", 2, kAMD64, true, 14, false, true, 0xFFFF},
    {"6.0 domain controller", kNT, 6, 0, kDC, 0, L"", 2, kAMD64, true, 14, false, true, 0xFFFF},
    {"6.0 plain record", kNT, 6, 0, 0, 0, L"", 0, kAMD64, false, 14, false, true, 0xFFFF},
    {"6.1", kNT, 6, 1, kWs, 0, L"Service Pack 1", 1, kAMD64, true, 100, false, true, 0xFFFF},
    {"6.1 server", kNT, 6, 1, kSrv, 0, L"", 0, kAMD64, true, 100, false, true, 0xFFFF},
    {"10.0", kNT, 10, 0, kWs, 0, L"", 0, kAMD64, true, 100, false, true, 0xFFFF},
};

// versionKnown is always set here. dwOSVersionInfoSize records which structure the query filled.
// The extended fields are written only for extended rows and otherwise keep their
// default-constructed values.
OS_PROBE_FACTS FactsOf(const VersionCase& c) {
    OS_PROBE_FACTS facts;
    facts.versionKnown = true;
    facts.extended = c.extended;
    facts.version.dwOSVersionInfoSize = c.extended ? sizeof(OSVERSIONINFOEXW) : sizeof(OSVERSIONINFOW);
    facts.version.dwPlatformId = c.platform;
    facts.version.dwMajorVersion = c.major;
    facts.version.dwMinorVersion = c.minor;
    ::lstrcpynW(facts.version.szCSDVersion, c.csd, 128);
    if (c.extended) {
        facts.version.wProductType = c.productType;
        facts.version.wSuiteMask = c.suite;
        facts.version.wServicePackMajor = c.servicePack;
    }
    // Without native info the architecture becomes PROCESSOR_ARCHITECTURE_UNKNOWN. For example,
    // "2003 without native info" expects is64 to be false.
    facts.hasNativeSystemInfo = c.arch != kNoNative;
    facts.nativeArchitecture = c.arch == kNoNative ? PROCESSOR_ARCHITECTURE_UNKNOWN : c.arch;
    return facts;
}

}  // namespace

TEST(OSVersionTest, ClassifiesEveryVersionOfTheTable) {
    for (const VersionCase& c : kCases) {
        SCOPED_TRACE(c.what);
        COSVersion os(FactsOf(c));
        EXPECT_EQ(c.code, os.GetOSCode());
        // IsNT depends on the platform alone, so only the rows whose platform is kNT expect true.
        EXPECT_EQ(c.platform == kNT, os.IsNT());
        EXPECT_EQ(c.is64, os.Is64Bit());
        EXPECT_EQ(c.processorFlag, os.GetProcessorFlag());
        EXPECT_EQ(c.expectedServicePack, os.GetServicePack());
    }
}

// Default facts leave versionKnown unset. Even with a native AMD64 architecture, the result is
// code 0, IsNT false and service pack 0xFFFF.
TEST(OSVersionTest, NoVersionAnswerGivesCodeZero) {
    OS_PROBE_FACTS facts;  // both queries failed
    facts.hasNativeSystemInfo = true;
    facts.nativeArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
    COSVersion os(facts);
    EXPECT_EQ(0, os.GetOSCode());
    EXPECT_FALSE(os.IsNT());
    EXPECT_EQ(0xFFFF, os.GetServicePack());
}

// The probe itself, under Wine's per-program version settings: a small program
// reports its code (plus 0x100 for the 64-bit flag) as its exit code.
TEST(OSVersionTest, ProbesTheVersionsWineReports) {
    // The probe's exit code is its OS code, OR'd with 0x100 when Is64Bit. So winxp64 is expected
    // as 0x100 | 9 = 0x109.
    struct WineCase {
        const wchar_t* version;
        DWORD expected;
    } cases[] = {
        {L"win7", 100}, {L"win10", 100}, {L"vista", 13}, {L"win2008", 14},
        {L"winxp64", 0x100 | 9},  // 5.2 workstation on AMD64
        {L"win2003", 0x100 | 12}, {L"winxp", 9}, {L"win2k", 7}, {L"nt40", 6},
        {L"win98", 4}, {L"win95", 1}, {L"winme", 5},
    };
    const std::wstring probe = testsupport::BinFolder() + L"\\velmora_osprobe.exe";
    for (const WineCase& c : cases) {
        SCOPED_TRACE(testsupport::ToUtf8(c.version));
        // The setting is keyed by the probe's file name and lasts only for this loop iteration.
        testsupport::CWineVersionFor version(L"velmora_osprobe.exe", c.version);
        ASSERT_TRUE(version.Applied());
        // 0xFFFFFFFF matches no expected code, so an exit code that was never written cannot pass.
        DWORD code = 0xFFFFFFFF;
        // GetLastError is streamed only when the start fails, to explain that failure.
        ASSERT_TRUE(testsupport::RunProcess(L"\"" + probe + L"\"", L"", 30000, &code)) << "error " << ::GetLastError();
        EXPECT_EQ(c.expected, code);
    }
    // The prefix itself reports Windows 7: code 100, which the updater accepts.
    EXPECT_EQ(100, COSVersion().GetOSCode());
}
