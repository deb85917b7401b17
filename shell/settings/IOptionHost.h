#pragma once
// What the settings window needs of the application object. The application
// outlives the window and its refresh thread.
#include <string>

class CIniFile;

class IOptionHost {
public:
    virtual ~IOptionHost() = default;

    // Velmora.ini; read on the user-interface thread and on the refresh thread.
    virtual CIniFile& GetIniFile() = 0;
    // The update-server address built into the program (a build setting).
    virtual std::wstring GetBuiltInServer() = 0;
    // The customer number of the last load; called on the refresh thread.
    virtual std::wstring GetCustomerNumber() = 0;
    // The load routine with its warnings; called on the refresh thread. The
    // application never runs it twice at once, and no update run begins
    // while it runs (it may switch the connection mode for a while).
    virtual void LoadInstallInfo(bool showWarnings) = 0;
    // True while an update run is busy: the run reads the connection mode and
    // the settings again on every call, so nothing of them may change meanwhile.
    virtual bool IsUpdateBusy() = 0;
};
