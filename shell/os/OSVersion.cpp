/*
 * Sorts the running system into a numeric OS code plus NT, 64-bit, processor-flag and service-pack
 * fields. ProbeSystem gathers the raw facts from GetVersionExW and GetNativeSystemInfo. Classify
 * chooses the code from the platform and the major and minor version. Refine adjusts that code
 * from the product type, suite mask and native architecture. The constructor that takes facts runs
 * the same classification on prepared input.
 */
#include "shell/os/OSVersion.h"

namespace {

typedef void(WINAPI* GetNativeSystemInfoFn)(LPSYSTEM_INFO);

// Looks up GetNativeSystemInfo at run time instead of linking to it. When it is absent the
// function returns false and leaves the architecture untouched.
bool LookUpNativeArchitecture(WORD* architecture) {
    HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    if (!kernel) return false;
    auto fn = reinterpret_cast<GetNativeSystemInfoFn>(
        reinterpret_cast<void*>(::GetProcAddress(kernel, "GetNativeSystemInfo")));
    if (!fn) return false;
    SYSTEM_INFO info = {};
    fn(&info);
    *architecture = info.wProcessorArchitecture;
    return true;
}

}  // namespace

COSVersion::COSVersion() { Classify(ProbeSystem()); }

COSVersion::COSVersion(const OS_PROBE_FACTS& facts) { Classify(facts); }

OS_PROBE_FACTS COSVersion::ProbeSystem() {
    OS_PROBE_FACTS facts;
    facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    // Tries the extended record first. If the system refuses that size, it retries with the plain
    // record and extended stays false, so product type, suite mask and service-pack numbers are
    // not used.
    if (::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&facts.version))) {
        facts.versionKnown = true;
        facts.extended = true;
    } else {
        facts.version = OSVERSIONINFOEXW();
        facts.version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
        facts.versionKnown = ::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&facts.version)) != FALSE;
    }
    facts.hasNativeSystemInfo = LookUpNativeArchitecture(&facts.nativeArchitecture);
    return facts;
}

void COSVersion::Classify(const OS_PROBE_FACTS& facts) {
    // When no version is known, Classify sets nothing.
    if (!facts.versionKnown) return;
    const OSVERSIONINFOEXW& v = facts.version;
    DWORD major = v.dwMajorVersion;
    const DWORD minor = v.dwMinorVersion;
    const bool amd64 = facts.hasNativeSystemInfo && facts.nativeArchitecture == PROCESSOR_ARCHITECTURE_AMD64;
    // Without the extended record the service pack is 0xFFFF rather than the zeroed fields.
    const WORD recordServicePack = facts.extended ? v.wServicePackMajor : 0xFFFF;

    switch (v.dwPlatformId) {
    case VER_PLATFORM_WIN32_WINDOWS:
        if (major > 4 || (major == 4 && minor > 90)) {
            m_osCode = 100;
        } else if (major == 4 && minor == 0) {
            // On 4.0 and 4.10, the second character of the CSD string chooses between the two
            // codes.
            m_osCode = (v.szCSDVersion[1] == L'B' || v.szCSDVersion[1] == L'C') ? 2 : 1;
        } else if (major == 4 && minor == 10) {
            m_osCode = v.szCSDVersion[1] == L'A' ? 4 : 3;
        } else if (major == 4 && minor == 90) {
            m_osCode = 5;
        }
        return;  // no refinement on the 9x platform: no product type there
    case VER_PLATFORM_WIN32_NT:
        m_isNT = true;
        // Versions below 5, and 5.x with a minor above 2, get code 6. Major is reset to 4, which
        // makes Refine leave workstations of this kind unchanged.
        if (major < 5 || (major == 5 && minor > 2)) {
            m_osCode = 6;
            // Only an exact, case-insensitive "Service Pack 6" gives 6. Anything else gives
            // 0xFFFF.
            m_servicePack = ::lstrcmpiW(v.szCSDVersion, L"Service Pack 6") == 0 ? 6 : 0xFFFF;
            major = 4;
        } else if (major == 5 && minor == 0) {
            m_osCode = 7;
            m_servicePack = recordServicePack;
        } else if (major == 5 && minor == 1) {
            m_osCode = 9;
            m_servicePack = recordServicePack;
        } else if (major == 5 && minor == 2) {
            // A 5.2 workstation on a native AMD64 processor gets code 9 and is marked 64-bit.
            // Every other 5.2 system gets 12.
            if (facts.extended && v.wProductType == VER_NT_WORKSTATION && amd64) {
                m_osCode = 9;
                m_is64Bit = true;
            } else {
                m_osCode = 12;
            }
            m_servicePack = recordServicePack;
        } else if (major == 6 && minor == 0) {
            m_osCode = (facts.extended && v.wProductType == VER_NT_WORKSTATION) ? 13 : 14;
        } else {
            m_osCode = 100;
        }
        break;
    default:  // Win32s and unknown platforms
        return;
    }
    // Only the NT platform reaches this point, and Refine runs only when the extended record was
    // read.
    if (facts.extended) Refine(facts, major);
}

void COSVersion::Refine(const OS_PROBE_FACTS& facts, DWORD major) {
    const OSVERSIONINFOEXW& v = facts.version;
    const WORD arch = facts.nativeArchitecture;
    if (v.wProductType == VER_NT_WORKSTATION) {
        // Workstations keep their code when native information is missing, when the processor is
        // AMD64 or when major is 4.
        if (!facts.hasNativeSystemInfo || arch == PROCESSOR_ARCHITECTURE_AMD64 || major == 4) return;
        // For example, a 5.1 workstation on x86 with the personal suite bit goes from 9 to 10.
        // Without that bit, 9 becomes 11 and 7 becomes 8.
        m_processorFlag = false;
        if (v.wSuiteMask & VER_SUITE_PERSONAL) {
            if (m_osCode == 9) m_osCode = 10;
        } else {
            if (m_osCode == 9) m_osCode = 11;
            if (m_osCode == 7) m_osCode = 8;
        }
    } else if ((v.wProductType == VER_NT_DOMAIN_CONTROLLER || v.wProductType == VER_NT_SERVER) &&
               major == 5 && v.dwMinorVersion == 2 && facts.hasNativeSystemInfo) {
        // Only 5.2 servers and domain controllers with native information get here. IA64 and AMD64
        // both set 64-bit but set different processor flags, and other architectures change
        // nothing.
        if (arch == PROCESSOR_ARCHITECTURE_IA64) {
            m_is64Bit = true;
            m_processorFlag = false;
        } else if (arch == PROCESSOR_ARCHITECTURE_AMD64) {
            m_is64Bit = true;
            m_processorFlag = true;
        }
    }
}
