/*
 * Works out the Windows edition in two steps. ProbeSystem gathers raw facts from the version
 * queries, the native system info, two registry keys and GetProductInfo into an OS_VERSION_FACTS.
 * Classify turns those facts into an index into kNames plus a service-pack text, reading nothing
 * from the system itself, so the tests can drive it with hand-filled facts. For NT, ClassifyNT
 * picks a base code from the version and refines it with the suite mask and product type, or with
 * the registry's product type string. It then builds the service-pack text and lets
 * GetProductInfo's answer override the code last.
 */
#include "agent/system/OSVersionInfo.h"

#include <cwchar>

#include "base/core/ScopedHandle.h"

namespace {

typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO);
typedef BOOL(WINAPI* GetProductInfoFn)(DWORD, DWORD, DWORD, DWORD, PDWORD);

// Looks exports up at run time so the binary still loads where GetNativeSystemInfo or
// GetProductInfo is absent; returns null when the export is missing. GetModuleHandleW takes no
// reference, so nothing needs freeing.
FARPROC Kernel32Export(const char* name) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    return kernel ? ::GetProcAddress(kernel, name) : nullptr;
}

// Bits tested in wSuiteMask; only the blade bit is compared against the whole mask, in the Server
// 2003 branch.
const DWORD kSuiteEnterprise = 0x0002;
const DWORD kSuiteDatacenter = 0x0080;
const DWORD kSuitePersonal = 0x0200;
const DWORD kSuiteBlade = 0x0400;

// GetProductInfo's product types 1 to 17 (index 0 unused); 0 leaves the code.
const int kProductCodes[18] = {0, 31, 35, 36, 33, 35, 32, 49, 46, 0, 42, 37, 45, 48, 41, 43, 32, 50};

// Names indexed by OS code 0 to 51; the null entries 0, 6 and 11 are codes OSNameOfCode reports as
// unknown. Every code the classifier sets and every nonzero entry of kProductCodes indexes this
// table; for example, product type 6 gives kProductCodes[6] = 32, the entry "Windows Vista
// Business".
const wchar_t* const kNames[52] = {
    nullptr,
    L"Windows 95",
    L"Windows 95 OSR2",
    L"Windows 98",
    L"Windows 98 SE",
    L"Windows Millennium",
    nullptr,
    L"Windows NT 3.51",
    L"Windows NT 4.0 Workstation",
    L"Windows NT 4.0 Server",
    L"Windows NT 4.0 Server Enterprise",
    nullptr,
    L"Windows 2000 Professional",
    L"Windows 2000 Server",
    L"Windows 2000 Server Advanced",
    L"Windows 2000 Server Advanced",
    L"Windows XP",
    L"Windows XP Home",
    L"Windows XP Professional",
    L"Windows Server 2003",
    L"Windows Server 2003 Enterprise",
    L"Windows Server 2003 Datacenter",
    L"Windows Server 2003 WebEdition",
    L"Windows Server 2003 for Itanium64",
    L"Windows Server 2003 for Itanium64 Enterprise",
    L"Windows Server 2003 for Itanium64 Datacenter",
    L"Windows Server 2003 for AMD64",
    L"Windows Server 2003 for AMD64 Enterprise",
    L"Windows Server 2003 for AMD64 Datacenter",
    L"Windows Vista",
    L"Windows Vista Unlinsed",
    L"Windows Vista Ultimate",
    L"Windows Vista Business",
    L"Windows Vista Enterprise",
    L"Windows Vista Home",
    L"Windows Vista HomeBasic",
    L"Windows Vista HomePremium",
    L"Windows Vista Starter",
    L"Windows Server 2008",
    L"Windows Server 2008 Unlinsed",
    L"Windows Server 2008 Enterprise",
    L"Windows Server 2008 Enterprise Core",
    L"Windows Server 2008 Enterprise Full",
    L"Windows Server 2008 Enterprise IA64",
    L"Windows Server 2008 Datacenter",
    L"Windows Server 2008 Datacenter Core",
    L"Windows Server 2008 Datacenter Full",
    L"Windows Server 2008 Standard",
    L"Windows Server 2008 Standard Core",
    L"Windows Server 2008 Standard Full",
    L"Windows Server 2008 WebServer",
    L"Windows 32s",
};

// A string value of a machine key read into a buffer of at most maxBytes; the
// text is always terminated, also when the value fills the buffer whole.
bool ReadMachineString(const wchar_t* subKey, const wchar_t* name, DWORD maxBytes, std::wstring* text) {
    CScopedRegKey key;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, KEY_READ, key.Receive()) != ERROR_SUCCESS) return false;
    // One wchar_t more than maxBytes covers, and the query never writes that slot, so the text
    // stays terminated even when the value fills all maxBytes; a longer value makes the query fail
    // and the function return false.
    std::wstring buffer(maxBytes / sizeof(wchar_t) + 1, L'\0');
    DWORD bytes = maxBytes;
    if (::RegQueryValueExW(key.Get(), name, nullptr, nullptr, reinterpret_cast<BYTE*>(&buffer[0]), &bytes) !=
        ERROR_SUCCESS) {
        return false;
    }
    // Cuts the buffer to the bytes written, then copies up to the first null, which drops the
    // terminator stored with the value; "WINNT" stored as 12 bytes shrinks the buffer to 6
    // characters and yields the 5-letter text.
    buffer.resize(bytes / sizeof(wchar_t));
    text->assign(buffer.c_str());
    return true;
}

}  // namespace

COSVersionInfo::COSVersionInfo() { Classify(ProbeSystem()); }

COSVersionInfo::COSVersionInfo(const OS_VERSION_FACTS& facts) { Classify(facts); }

wchar_t* COSVersionInfo::GetServicePackText(wchar_t* destination) const {
    // Copies all 128 characters, including any after the terminator, so destination must hold 128
    // wchar_t.
    if (!destination) return nullptr;
    std::wmemcpy(destination, m_servicePack, 128);
    return destination;
}

const wchar_t* COSVersionInfo::OSNameOfCode(int code) {
    // Negative codes get the same text as the null entries.
    if (code < 0 || code > 51 || !kNames[code]) return L"Windows Unknown";
    return kNames[code];
}

OS_VERSION_FACTS COSVersionInfo::ProbeSystem() {
    OS_VERSION_FACTS facts;
    // Asks for the extended structure first; if the larger size is rejected, the structure is
    // zeroed and queried again with the basic size, and extended stays false, so ClassifyNT falls
    // back to the registry's product type.
    facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&facts.version))) {
        facts.versionKnown = true;
        facts.extended = true;
    } else {
        facts.version = OSVERSIONINFOEXW();
        facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        facts.versionKnown = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&facts.version)) != FALSE;
    }
    SYSTEM_INFO system = {};
    // The native call reports the machine's own architecture even to a 32-bit process on 64-bit
    // Windows, which the AMD64 and IA64 branches of ClassifyNT depend on; GetSystemInfo is the
    // fallback where the export is missing.
    auto native = reinterpret_cast<GetNativeSystemInfoFn>(
        reinterpret_cast<void*>(Kernel32Export("GetNativeSystemInfo")));
    if (native) {
        native(&system);
    } else {
        ::GetSystemInfo(&system);
    }
    facts.architecture = system.wProcessorArchitecture;
    // With no version at all the remaining probes are skipped, and Classify leaves the code at 0.
    if (!facts.versionKnown) return facts;
    const OSVERSIONINFOEXW& v = facts.version;
    if (!facts.extended) {
        // Needed only when wProductType is unavailable; the value may hold at most 80 bytes, 40
        // characters including its terminator.
        facts.productTypeRead = ReadMachineString(L"SYSTEM\\CurrentControlSet\\Control\\ProductOptions",
                                                  L"ProductType", 80, &facts.productType);
    }
    if (v.dwMajorVersion == 4) {
        // Only the key's existence is recorded; MakeServicePackText uses it to tell Service Pack
        // 6a from 6.
        CScopedRegKey hotfix;
        facts.hotfixQ246009 =
            ::RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Hotfix\\Q246009",
                            0, KEY_QUERY_VALUE, hotfix.Receive()) == ERROR_SUCCESS;
    }
    if (v.dwMajorVersion >= 6) {
        auto productInfo =
            reinterpret_cast<GetProductInfoFn>(reinterpret_cast<void*>(Kernel32Export("GetProductInfo")));
        DWORD type = 0;
        // The type is kept only when the function exists and returns nonzero; otherwise
        // productInfoAnswered stays false and ClassifyNT keeps its own code.
        if (productInfo &&
            productInfo(v.dwMajorVersion, v.dwMinorVersion, v.wServicePackMajor, v.wServicePackMinor, &type)) {
            facts.productInfoAnswered = true;
            facts.productInfoType = type;
        }
    }
    return facts;
}

void COSVersionInfo::Classify(const OS_VERSION_FACTS& facts) {
    // An unknown version or an unrecognised platform leaves m_osCode at 0 and the service-pack
    // text empty; the 9x and Win32s branches also never build that text.
    if (!facts.versionKnown) return;
    const OSVERSIONINFOEXW& v = facts.version;
    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32s:
        m_osCode = 51;
        return;
    case VER_PLATFORM_WIN32_WINDOWS:
        if (v.dwMajorVersion != 4) return;
        // The second character of szCSDVersion marks the release: on 4.0 a 'B' or 'C' gives 2,
        // else 1; on 4.10 an 'A' gives 4, else 3. Any other minor version besides 90 leaves the
        // code at 0.
        if (v.dwMinorVersion == 0) {
            m_osCode = (v.szCSDVersion[1] == L'C' || v.szCSDVersion[1] == L'B') ? 2 : 1;
        } else if (v.dwMinorVersion == 10) {
            m_osCode = v.szCSDVersion[1] == L'A' ? 4 : 3;
        } else if (v.dwMinorVersion == 90) {
            m_osCode = 5;
        }
        return;
    case VER_PLATFORM_WIN32_NT:
        ClassifyNT(facts);
        return;
    default:
        return;
    }
}

void COSVersionInfo::ClassifyNT(const OS_VERSION_FACTS& facts) {
    const OSVERSIONINFOEXW& v = facts.version;
    const DWORD major = v.dwMajorVersion;
    const DWORD minor = v.dwMinorVersion;
    // Base code from the version alone; version 5 with an unlisted minor, and majors above 6, keep
    // 0 here.
    if (major == 6) {
        m_osCode = 29;
    } else if (major == 5 && minor == 2) {
        m_osCode = 19;
    } else if (major == 5 && minor == 1) {
        m_osCode = 16;
    } else if (major == 5 && minor == 0) {
        m_osCode = 11;
    } else if (major <= 4) {
        m_osCode = 6;
    }

    if (facts.extended) {
        const DWORD suite = v.wSuiteMask;
        const bool datacenter = (suite & kSuiteDatacenter) != 0;
        const bool enterprise = (suite & kSuiteEnterprise) != 0;
        const bool personal = (suite & kSuitePersonal) != 0;
        // Workstations are refined only off AMD64; an AMD64 workstation keeps its base code.
        if (v.wProductType == VER_NT_WORKSTATION && facts.architecture != PROCESSOR_ARCHITECTURE_AMD64) {
            if (major == 4) {
                m_osCode = 8;
            } else if (major == 5 && personal) {
                if (minor == 1) m_osCode = 17;
            } else if (major == 5) {
                if (minor == 1) m_osCode = 18;
                if (minor == 0) m_osCode = 12;
            } else if (major == 6 && personal) {
                m_osCode = 34;
            }
        } else if (v.wProductType == VER_NT_SERVER || v.wProductType == VER_NT_DOMAIN_CONTROLLER) {
            if (major == 6 && minor == 0) {
                // Datacenter is tested before enterprise, so a mask with both bits, such as 0x0082
                // on a 6.0 server, gives 44.
                m_osCode = datacenter ? 44 : enterprise ? 40 : 38;
            } else if (major == 5 && minor == 2 && facts.architecture == PROCESSOR_ARCHITECTURE_IA64) {
                m_osCode = datacenter ? 25 : enterprise ? 24 : 23;
            } else if (major == 5 && minor == 2 && facts.architecture == PROCESSOR_ARCHITECTURE_AMD64) {
                m_osCode = datacenter ? 28 : enterprise ? 27 : 26;
            } else if (major == 5 && minor == 2) {
                // The Web edition needs the mask to equal the blade bit exactly; blade together
                // with any other bit, but without datacenter or enterprise, gives 19.
                m_osCode = datacenter ? 21 : enterprise ? 20 : suite == kSuiteBlade ? 22 : 19;
            } else if (major == 5 && minor == 0) {
                m_osCode = datacenter ? 14 : enterprise ? 15 : 13;
            } else {
                // Every other server version, NT 4 and earlier included, takes 10 with the
                // enterprise bit and 9 without.
                m_osCode = enterprise ? 10 : 9;
            }
        }
    } else if (!ClassifyEditionWithoutExtended(facts)) {
        // An unreadable registry product type stops here with the base code kept, but with no
        // service-pack text and with the GetProductInfo answer unused.
        return;
    }

    // Built after the edition and before the override, for every NT result that gets this far.
    MakeServicePackText(facts);

    // GetProductInfo has the last word for types 1 to 17 whose table entry is nonzero; type 9 and
    // types out of range keep the code above. Type 1, for example, gives 31.
    if (major >= 6 && facts.productInfoAnswered && facts.productInfoType >= 1 && facts.productInfoType <= 17) {
        const int code = kProductCodes[facts.productInfoType];
        if (code != 0) m_osCode = code;
    }
}

// The edition from the registry's product type; false when it cannot be read.
bool COSVersionInfo::ClassifyEditionWithoutExtended(const OS_VERSION_FACTS& facts) {
    if (!facts.productTypeRead) return false;
    const DWORD major = facts.version.dwMajorVersion;
    const DWORD minor = facts.version.dwMinorVersion;
    const wchar_t* type = facts.productType.c_str();
    // The comparisons ignore case; an unrecognised string, or a version no branch lists, keeps the
    // base code from ClassifyNT but still returns true.
    if (::lstrcmpiW(type, L"WINNT") == 0) {
        if (major <= 4) m_osCode = 8;
    } else if (::lstrcmpiW(type, L"LANMANNT") == 0) {
        if (major == 5 && minor == 2) m_osCode = 19;
        if (major == 5 && minor == 0) m_osCode = 13;
        if (major <= 4) m_osCode = 9;
    } else if (::lstrcmpiW(type, L"SERVERNT") == 0) {
        if (major == 5 && minor == 2) m_osCode = 20;
        if (major == 5 && minor == 0) m_osCode = 15;
        if (major <= 4) m_osCode = 10;
    }
    return true;
}

void COSVersionInfo::MakeServicePackText(const OS_VERSION_FACTS& facts) {
    const OSVERSIONINFOEXW& v = facts.version;
    // Only the low 16 bits of the build number go into the text.
    const unsigned build = v.dwBuildNumber & 0xFFFF;
    // Service Pack 6 plus the hotfix key is reported as 6a; the whole text must match, ignoring
    // case.
    if (v.dwMajorVersion == 4 && ::lstrcmpiW(v.szCSDVersion, L"Service Pack 6") == 0 && facts.hotfixQ246009) {
        std::swprintf(m_servicePack, 128, L"Service Pack 6a (Build %u)", build);
    } else {
        // szCSDVersion may fill all 128 characters with no terminator, so it is copied into a
        // zeroed buffer one element longer first.
        wchar_t csd[129] = {};
        std::wmemcpy(csd, v.szCSDVersion, 128);
        std::wstring text = std::wstring(csd) + L" (Build " + std::to_wstring(build) + L")";
        // Clamped to 127 characters so the terminator fits in 128; "Service Pack 2" with build
        // 2600 gives "Service Pack 2 (Build 2600)", and an empty szCSDVersion leaves a leading
        // blank.
        text.resize(text.size() < 127 ? text.size() : 127);
        std::wmemcpy(m_servicePack, text.c_str(), text.size());
        m_servicePack[text.size()] = L'\0';
    }
}
