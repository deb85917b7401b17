/*
 * Names the one section and every key of Velmora.ini as wide-string constants shared by the
 * settings readers and writers: ProxySettings reads the proxy keys, ApplyDefaults writes Server,
 * UseStartProgram, UseAlarm, DBBackup1 and DBBackup2, and ProxyPwd is read through
 * LoadProxyPassword.
 */
#pragma once
// Section and keys of Velmora.ini, the updater's settings beside the program.

namespace velmora_ini {

// Every ini call in the shown code passes this section first, so all keys below live in it.
constexpr const wchar_t* kSection = L"Velmora";

constexpr const wchar_t* kServer = L"Server";
constexpr const wchar_t* kUseManualServer = L"UseManualServer";
constexpr const wchar_t* kUseStartProgram = L"UseStartProgram";
constexpr const wchar_t* kUseStartUpdate = L"UseStartUpdate";
constexpr const wchar_t* kUseAlarm = L"UseAlarm";
constexpr const wchar_t* kUseExecuteTarvex = L"UseExecuteTarvex";
constexpr const wchar_t* kUseUpdateListView = L"UseUpdateListView";
constexpr const wchar_t* kDBBackup1 = L"DBBackup1";
constexpr const wchar_t* kDBBackup2 = L"DBBackup2";
constexpr const wchar_t* kUseUpdateAuto = L"UseUpdateAuto";
constexpr const wchar_t* kCheckedUpdateCyclic = L"CheckedUpdateCyclic";
constexpr const wchar_t* kUpdateCyclicTime = L"UpdateCyclicTime";
constexpr const wchar_t* kCheckedUpdateFixed = L"CheckedUpdateFixed";
constexpr const wchar_t* kUpdateFixedDay = L"UpdateFixedDay";
constexpr const wchar_t* kUpdateFixedTime = L"UpdateFixedTime";
constexpr const wchar_t* kCheckedUpdatePGStart = L"CheckedUpdatePGStart";
constexpr const wchar_t* kUseAuto = L"UseAuto";
constexpr const wchar_t* kUseProxyServer = L"UseProxyServer";
constexpr const wchar_t* kUseDefaultProxy = L"UseDefaultProxy";
constexpr const wchar_t* kProxyAddress = L"ProxyAddress";
constexpr const wchar_t* kProxyPort = L"ProxyPort";
constexpr const wchar_t* kProxyID = L"ProxyID";
constexpr const wchar_t* kProxyPwd = L"ProxyPwd";
constexpr const wchar_t* kUsePatcher = L"UsePatcher";

}  // namespace velmora_ini
