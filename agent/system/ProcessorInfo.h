#pragma once
// The processor's description from the registry, for the upgrade history.
#include <windows.h>

#include <string>

class CProcessorInfo {
public:
    // Reads "HARDWARE\DESCRIPTION\System\CentralProcessor\0" of the machine.
    CProcessorInfo();
    // Reads the key subKey below root instead (the tests use a scratch key).
    CProcessorInfo(HKEY root, const wchar_t* subKey);

    // The processor name, else identifier and vendor joined by a blank,
    // without leading white space.
    std::wstring DisplayName() const;

    wchar_t processorName[260] = {};
    wchar_t identifier[260] = {};
    wchar_t vendorIdentifier[260] = {};

private:
    void Read(HKEY root, const wchar_t* subKey);
};
