#pragma once
// Everything the four settings pages show and keep.
#include <string>

struct COptionValues {
    // General page
    bool runAtLogOn = false;      // the Run value "Velmora" of the machine
    bool searchAtStart = false;   // UseStartUpdate
    bool alarm = true;            // UseAlarm
    bool startProduct = false;    // UseExecuteTarvex
    bool fileList = false;        // UseUpdateListView
    std::wstring server;          // Server

    // Database page
    unsigned backupHours = 1;     // DBBackup1: 1, 2, 3, 4 or 24
    bool periodicBackup = false;  // DBBackup2

    // Update page
    bool automatic = false;       // UseUpdateAuto
    bool cyclic = false;          // CheckedUpdateCyclic
    bool fixedTime = true;        // CheckedUpdateFixed
    bool atStart = false;         // CheckedUpdatePGStart
    int cyclicIndex = 0;          // UpdateCyclicTime (-1: no selection)
    int dayIndex = 0;             // UpdateFixedDay
    int hourIndex = 0;            // UpdateFixedTime

    // Connection page
    bool autoConnect = true;      // UseAuto
    bool clientServer = true;     // LastConType "CS", else "Web"
    std::wstring dbServer;        // the connection-settings file
    int port = 0;
    std::wstring userId;
    std::wstring password;
    std::wstring webServer;       // CustUrl
    std::wstring installFolder;   // ExecuteDir
    bool useProxy = false;        // UseProxyServer

    // True when automatic update has at least one schedule, or is off.
    bool HasAutoChoice() const { return !automatic || cyclic || fixedTime || atStart; }
};
