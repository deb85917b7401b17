#pragma once
// Reads the settings of the updater from where they are kept (Velmora.ini, the
// product's registry values, the Run value and the connection-settings file),
// checks what the user entered and writes it back. Used on the
// user-interface thread.
#include <string>

#include "shell/settings/OptionValues.h"

class IConnectionFileOpener;
class IOptionHost;

// Why OK keeps the window open; nothing is written then.
enum class OptionRefusal {
    None,
    UpdateBusy,       // an update run is busy
    NoAutoChoice,     // automatic update without any schedule (Update page)
    NoInstallFolder,  // manual connection without an install folder (Connection page)
    NoWebServer,      // manual web connection without a web-server address (Connection page)
};

// The page that shows a refusal's entry, and its text.
enum class OptionPage { General = 0, Database = 1, Update = 2, Connection = 3 };
OptionPage PageOfRefusal(OptionRefusal refusal);
const wchar_t* RefusalText(OptionRefusal refusal);

// Shown when the log-on start could not be set or removed.
extern const wchar_t* const kRunValueFailedText;
// Shown when the window is asked for while an update run is busy.
extern const wchar_t* const kOptionsBusyText;

class COptionStore {
public:
    COptionStore(IOptionHost& host, IConnectionFileOpener& connections);

    COptionValues Load();
    OptionRefusal Check(const COptionValues& values);

    struct SaveResult {
        bool runValueWritten = true;
    };
    // Writes everything in its fixed order; call only after Check gave None.
    SaveResult Save(const COptionValues& values);

private:
    void SaveConnectionFile(const COptionValues& values);

    IOptionHost& m_host;
    IConnectionFileOpener& m_connections;
};
