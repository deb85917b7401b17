#pragma once
// The Windows edition for the upgrade history: an OS code and a service-pack
// text. A short-lived value object; the default constructor probes the
// system at once.
#include <windows.h>

#include <string>

// What the probe reads from the system; the tests fill it by hand.
struct OS_VERSION_FACTS {
    bool versionKnown = false;  // one of the two version queries answered
    bool extended = false;      // the extended query answered (product type and suites valid)
    OSVERSIONINFOEXW version = {};
    WORD architecture = PROCESSOR_ARCHITECTURE_UNKNOWN;  // native when the system tells it
    // Without the extended data: "ProductType" of the machine's ProductOptions key.
    bool productTypeRead = false;
    std::wstring productType;
    // NT 4.0 Service Pack 6: the hotfix key Q246009 exists.
    bool hotfixQ246009 = false;
    // Version 6 and later: GetProductInfo exists, answered, and its product type.
    bool productInfoAnswered = false;
    DWORD productInfoType = 0;
};

class COSVersionInfo {
public:
    COSVersionInfo();
    explicit COSVersionInfo(const OS_VERSION_FACTS& facts);
    virtual ~COSVersionInfo() {}

    // 0 when unknown; see OSNameOfCode.
    int GetOSCode() const { return m_osCode; }
    // Copies the service-pack text (128 characters with the terminator) into
    // destination; returns it, or null when null was given.
    wchar_t* GetServicePackText(wchar_t* destination) const;
    const wchar_t* ServicePackText() const { return m_servicePack; }

    static OS_VERSION_FACTS ProbeSystem();
    // The name of an OS code; "Windows Unknown" for 0, 6, 11 and codes above 51.
    static const wchar_t* OSNameOfCode(int code);

private:
    void Classify(const OS_VERSION_FACTS& facts);
    void ClassifyNT(const OS_VERSION_FACTS& facts);
    bool ClassifyEditionWithoutExtended(const OS_VERSION_FACTS& facts);
    void MakeServicePackText(const OS_VERSION_FACTS& facts);

    int m_osCode = 0;
    wchar_t m_servicePack[128] = {};
};
