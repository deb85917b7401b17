#pragma once
// The updater's own settings file, Velmora.ini beside the program (section
// "Velmora"): its place, its creation with defaults and the repair of Server at start.
#include <windows.h>

#include <string>

#include "base/core/IniFile.h"

class CVelmoraIni {
public:
    // "<program folder>\Velmora.ini".
    static std::wstring PathIn(const std::wstring& programFolder);

    // Start-up's defaults: a missing file is created with exactly Server (the
    // built-in address), UseStartProgram 1, UseAlarm 1, DBBackup1 1 and
    // DBBackup2 0; an existing one only gets Server repaired when it is empty,
    // "(null)" or no http:// or https:// address.
    static void ApplyDefaults(CIniFile& ini, const std::wstring& builtInAddress);

    // An address from outside (the data service) that may be written to
    // Velmora.ini: it starts with http:// or https:// (any case) and holds no
    // control character, which would add lines (and keys) to the file.
    static bool IsCleanServerAddress(const std::wstring& text);
    // True for a text that holds an http:// or https:// address (any case).
    static bool IsServerAddress(const std::wstring& text);
};
