/*
 * Moves the settings window's values between the dialog and where they are kept. Load fills a
 * COptionValues from the ini file, the registry helpers, the Run value and the connection file of
 * the current ExecuteDir. Check gives the first reason to refuse OK, and Save writes the values
 * back in a fixed order. The connection type, web address, ExecuteDir and connection file are
 * written only when automatic connection is off. PageOfRefusal and RefusalText map a refusal to
 * the page and the message the window shows.
 */
#include "shell/settings/OptionStore.h"

#include <windows.h>

#include "base/core/IniFile.h"
#include "base/core/PathFunctions.h"
#include "base/core/RegistryFunctions.h"
#include "shell/settings/IConnectionFileOpener.h"
#include "shell/settings/IOptionHost.h"
#include "shell/settings/RunValue.h"
#include "shell/settings/VelmoraIniKeys.h"

using namespace velmora_ini;

const wchar_t* const kRunValueFailedText =
    L"윈도우 시작 시 자동 실행 설정을 저장하지 못했습니다.\r\n관리자 권한으로 다시 시도하여 주시기 바랍니다.";
const wchar_t* const kOptionsBusyText =
    L"업데이트가 진행중입니다.\r\n업데이트가 끝난 후에 환경설정을 변경하여 주시기 바랍니다.";

// NoAutoChoice goes to the Update page and the two connection refusals to the Connection page.
// UpdateBusy and None go to General.
OptionPage PageOfRefusal(OptionRefusal refusal) {
    switch (refusal) {
        case OptionRefusal::NoAutoChoice: return OptionPage::Update;
        case OptionRefusal::NoInstallFolder:
        case OptionRefusal::NoWebServer: return OptionPage::Connection;
        default: return OptionPage::General;
    }
}

// None and any value not listed give an empty text.
const wchar_t* RefusalText(OptionRefusal refusal) {
    switch (refusal) {
        case OptionRefusal::UpdateBusy: return kOptionsBusyText;
        case OptionRefusal::NoAutoChoice: return L"업데이트탭의 자동설치 옵션 선택시는 한개 이상을 체크하셔야 합니다.";
        case OptionRefusal::NoInstallFolder: return L"설치 경로는 반드시 입력하셔야 합니다.";
        case OptionRefusal::NoWebServer: return L"웹서버 아이피는 반드시 입력하셔야 합니다.";
        default: return L"";
    }
}

namespace {

// A folder that exists, named by a full path: the typed install folder is
// nothing but that.
bool IsExistingFolder(const std::wstring& folder) {
    // Only a drive path (a letter, a colon and a slash) or a path starting with two backslashes
    // passes. A relative path is refused before the file system is asked.
    if (folder.size() < 3) return false;
    const bool drive = iswalpha(folder[0]) && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/');
    const bool unc = folder.compare(0, 2, L"\\\\") == 0;
    if (!drive && !unc) return false;
    const DWORD attributes = ::GetFileAttributesW(folder.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Any stored value other than 2, 3, 4 or 24 becomes 1, so 0 or 12 reads as 1.
unsigned BackupHoursOf(unsigned stored) {
    return stored == 2 || stored == 3 || stored == 4 || stored == 24 ? stored : 1;
}

}  // namespace

COptionStore::COptionStore(IOptionHost& host, IConnectionFileOpener& connections)
    : m_host(host), m_connections(connections) {}

COptionValues COptionStore::Load() {
    CIniFile& ini = m_host.GetIniFile();
    COptionValues v;

    v.runAtLogOn = IsRunValuePresent(kVelmoraRunValue, true);
    v.searchAtStart = ini.GetBool(kSection, kUseStartUpdate, FALSE) != FALSE;
    v.alarm = ini.GetBool(kSection, kUseAlarm, TRUE) != FALSE;
    v.startProduct = ini.GetBool(kSection, kUseExecuteTarvex, FALSE) != FALSE;
    v.fileList = ini.GetBool(kSection, kUseUpdateListView, FALSE) != FALSE;
    v.server = ini.GetString(kSection, kServer, L"");
    // An empty Server key shows the built-in address, and Save then writes that address into the
    // ini file.
    if (v.server.empty()) v.server = m_host.GetBuiltInServer();

    // The stored value is limited to the allowed hour counts by BackupHoursOf.
    v.backupHours = BackupHoursOf(ini.GetUInt(kSection, kDBBackup1, 1, 10));
    v.periodicBackup = false;

    v.automatic = ini.GetBool(kSection, kUseUpdateAuto, FALSE) != FALSE;
    v.cyclic = ini.GetBool(kSection, kCheckedUpdateCyclic, FALSE) != FALSE;
    v.fixedTime = ini.GetBool(kSection, kCheckedUpdateFixed, TRUE) != FALSE;
    v.atStart = ini.GetBool(kSection, kCheckedUpdatePGStart, FALSE) != FALSE;
    v.cyclicIndex = static_cast<int>(ini.GetUInt(kSection, kUpdateCyclicTime, 0, 10));
    v.dayIndex = static_cast<int>(ini.GetUInt(kSection, kUpdateFixedDay, 0, 10));
    v.hourIndex = static_cast<int>(ini.GetUInt(kSection, kUpdateFixedTime, 0, 10));

    v.autoConnect = ini.GetBool(kSection, kUseAuto, TRUE) != FALSE;
    // Any connection type other than CS, including none at all, shows the web connection.
    v.clientServer = GetLastConType() == L"CS";
    v.webServer = GetCustUrl();
    v.useProxy = ini.GetBool(kSection, kUseProxyServer, FALSE) != FALSE;
    const std::wstring executeDir = GetExecuteDir();
    // Without an ExecuteDir, or when its file cannot be opened, the connection fields keep their
    // empty defaults and port 0.
    if (!executeDir.empty()) {
        if (std::unique_ptr<IDBConnectionInfo> file = m_connections.Open(executeDir)) {
            v.dbServer = file->GetServer();
            v.port = static_cast<int>(file->GetPort());
            v.userId = file->GetUserID();
            v.password = file->GetPassword();
            v.installFolder = file->GetFolder();
        }
    }
    return v;
}

OptionRefusal COptionStore::Check(const COptionValues& values) {
    // The order decides which refusal wins: a busy update run is reported before any entry error.
    if (m_host.IsUpdateBusy()) return OptionRefusal::UpdateBusy;
    if (!values.HasAutoChoice()) return OptionRefusal::NoAutoChoice;
    // The install folder and web address are required only for a manual connection.
    if (!values.autoConnect) {
        if (values.installFolder.empty()) return OptionRefusal::NoInstallFolder;
        if (!values.clientServer && values.webServer.empty()) return OptionRefusal::NoWebServer;
    }
    return OptionRefusal::None;
}

void COptionStore::SaveConnectionFile(const COptionValues& values) {
    // A folder that is not an existing full path skips the file silently, but Save still writes
    // ExecuteDir.
    if (!IsExistingFolder(values.installFolder)) return;
    std::unique_ptr<IDBConnectionInfo> file = m_connections.Open(values.installFolder);
    if (!file) return;
    // The port is narrowed to 16 bits before it is compared and written, so a value above 65535
    // wraps.
    const WORD port = static_cast<WORD>(values.port);
    // When all four values equal the file's, nothing is written to it.
    if (file->GetUserID() == values.userId && file->GetPassword() == values.password &&
        file->GetServer() == values.dbServer && file->GetPort() == port) {
        return;
    }
    file->SetServer(values.dbServer);
    file->SetPort(port);
    file->SetUserID(values.userId);
    file->SetPassword(values.password);
}

COptionStore::SaveResult COptionStore::Save(const COptionValues& v) {
    CIniFile& ini = m_host.GetIniFile();
    SaveResult result;

    // With automatic connection on, the connection type, web address, connection file and
    // ExecuteDir keep their stored values.
    if (!v.autoConnect) {
        if (v.clientServer) {
            SetLastConType(L"CS");
            SaveConnectionFile(v);
        } else {
            SetLastConType(L"Web");
            SetCustUrl(v.webServer);
        }
        SetExecuteDir(v.installFolder);
    }
    ini.WriteBool(kSection, kUseAuto, v.autoConnect);
    ini.WriteBool(kSection, kUseProxyServer, v.useProxy);

    ini.WriteBool(kSection, kUseUpdateAuto, v.automatic);
    ini.WriteBool(kSection, kCheckedUpdateCyclic, v.cyclic);
    ini.WriteBool(kSection, kCheckedUpdateFixed, v.fixedTime);
    ini.WriteBool(kSection, kCheckedUpdatePGStart, v.atStart);
    ini.WriteUInt(kSection, kUpdateCyclicTime, static_cast<UINT>(v.cyclicIndex), 10);
    ini.WriteUInt(kSection, kUpdateFixedDay, static_cast<UINT>(v.dayIndex), 10);
    ini.WriteUInt(kSection, kUpdateFixedTime, static_cast<UINT>(v.hourIndex), 10);
    ini.WriteString(kSection, kServer, v.server.c_str());
    ini.WriteBool(kSection, kUseExecuteTarvex, v.startProduct);
    ini.WriteBool(kSection, kUseUpdateListView, v.fileList);
    // runValueWritten reflects only the Run value's registration or removal; the ini writes give
    // no result here.
    if (v.runAtLogOn) {
        const std::wstring command = LauncherRunCommand(GetModuleFolder());
        result.runValueWritten = RegisterRunValue(kVelmoraRunValue, command.c_str(), true);
    } else {
        result.runValueWritten = UnregisterRunValue(kVelmoraRunValue, true);
    }
    ini.WriteBool(kSection, kUseAlarm, v.alarm);
    ini.WriteBool(kSection, kUseStartUpdate, v.searchAtStart);
    // Passing through BackupHoursOf means only 1, 2, 3, 4 or 24 is stored.
    ini.WriteUInt(kSection, kDBBackup1, BackupHoursOf(v.backupHours), 10);
    ini.WriteBool(kSection, kDBBackup2, v.periodicBackup);
    return result;
}
