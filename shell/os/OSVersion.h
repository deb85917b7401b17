#pragma once
#include <windows.h>

// What the probe reads from the system; the tests fill it by hand.
struct OS_PROBE_FACTS {
    bool versionKnown = false;          // one of the two version queries answered
    bool extended = false;              // the extended query answered (product type and suites valid)
    OSVERSIONINFOEXW version = {};
    bool hasNativeSystemInfo = false;   // GetNativeSystemInfo exists
    WORD nativeArchitecture = PROCESSOR_ARCHITECTURE_UNKNOWN;
};

// Classifies the running Windows into one OS code:
//   0 unknown, 1 Windows 95, 2 95 OSR2, 3 98, 4 98 SE, 5 Me, 6 NT 4.0,
//   7 2000, 8 2000 workstation, 9 XP (and 5.2 workstation on AMD64), 10 XP Home,
//   11 XP Professional, 12 Server 2003, 13 6.0 workstation, 14 6.0 server,
//   100 newer than known.
// A plain value object; the default constructor probes the system at once.
class COSVersion {
public:
    COSVersion();
    explicit COSVersion(const OS_PROBE_FACTS& facts);

    int GetOSCode() const { return m_osCode; }
    bool IsNT() const { return m_isNT; }
    bool Is64Bit() const { return m_is64Bit; }
    bool GetProcessorFlag() const { return m_processorFlag; }
    // Major service-pack number; 0xFFFF when unknown.
    WORD GetServicePack() const { return m_servicePack; }

    // Queries the running system.
    static OS_PROBE_FACTS ProbeSystem();

private:
    void Classify(const OS_PROBE_FACTS& facts);
    void Refine(const OS_PROBE_FACTS& facts, DWORD major);

    int m_osCode = 0;
    bool m_isNT = false;
    bool m_is64Bit = false;
    bool m_processorFlag = true;
    WORD m_servicePack = 0xFFFF;
};
