/*
 * Loads the installation's customer and product details from an IInstallationSource made by the
 * factory and stores them in the shared CInstallIdentity. LoadHere cleans old logs, records the
 * install folder and queries. When the query fails and automatic connection is on, it switches
 * LastConType to the other mode and retries, restoring the old mode if the retry also fails.
 * m_loading keeps loads from overlapping; LoadExcludingRuns additionally holds the shared busy
 * flag and shows its warning only after releasing it.
 */
#include "shell/startup/InstallInfoLoader.h"

#include "base/core/Exception.h"
#include "base/core/RegistryFunctions.h"
#include "shell/startup/BusyGuard.h"
#include "shell/startup/LogCleanup.h"
#include "shell/settings/VelmoraIni.h"
#include "shell/settings/VelmoraIniKeys.h"

namespace {
// Fixed customer numbers that select the two warning texts below.
const wchar_t kDevServerNumber[] = L"MWS80412-0001";
const wchar_t kLumaNumber[] = L"MWS80977-0001";
const wchar_t kDevServerWarning[] = L"\r\n\r\n개발서버입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!";
const wchar_t kLumaWarning[] = L"\r\n\r\nLumaERP입니다.!!\r\n업데이트시 주의하시기 바랍니다.!!";

// The text with its control characters shown as \xNN, for a log line.
std::wstring Printable(const std::wstring& text) {
    std::wstring shown;
    for (wchar_t c : text) {
        // Control characters and DEL are written as \xNN, so a tab becomes \x09 and a newline in
        // the server text cannot split the log line.
        if (c < L' ' || c == 0x7F) {
            wchar_t code[8];
            swprintf(code, 8, L"\\x%02X", static_cast<unsigned>(c));
            shown += code;
        } else {
            shown += c;
        }
    }
    return shown;
}

}  // namespace

CInstallInfoLoader::CInstallInfoLoader(CIniFile& ini, const std::wstring& programFolder,
                                       const std::wstring& builtInPatchAddress, InstallationSourceFactory factory,
                                       std::atomic<bool>* busy)
    : m_ini(ini), m_programFolder(programFolder), m_factory(std::move(factory)), m_busy(busy),
      m_identity(builtInPatchAddress) {}

std::wstring CInstallInfoLoader::CustomerWarning(const std::wstring& customerNumber) {
    // Compared exactly; any other number gives an empty string, which ShowWarning ignores.
    if (customerNumber == kDevServerNumber) return kDevServerWarning;
    if (customerNumber == kLumaNumber) return kLumaWarning;
    return std::wstring();
}

std::wstring CInstallInfoLoader::StartupWarning(const std::wstring& customerName, const std::wstring& customerNumber) {
    // Unlike CustomerWarning, the development-server number triggers a warning here only together
    // with the matching name.
    if (customerName == L"개발서버" && customerNumber == kDevServerNumber) return kDevServerWarning;
    if (customerNumber == kLumaNumber) return kLumaWarning;
    return std::wstring();
}

CInstallInfoLoader::LoadResult CInstallInfoLoader::Load(bool showWarnings) {
    // Only reads the busy flag without claiming it; LoadExcludingRuns holds the flag for the whole
    // load.
    if (m_busy && m_busy->load()) return kSkipped;
    return LoadHere(showWarnings, nullptr);
}

CInstallInfoLoader::LoadResult CInstallInfoLoader::LoadExcludingRuns(bool showWarnings) {
    // With no busy flag there are no runs to exclude.
    if (!m_busy) return Load(showWarnings);
    std::wstring warning;
    LoadResult result = kSkipped;
    {
        // A run's agent reads LastConType throughout, which the load may switch for a while.
        CBusyGuard runs(*m_busy);
        if (!runs.Entered()) return kSkipped;
        result = LoadHere(showWarnings, &warning);
    }
    // Shown after the guard has released the flag, so the notice callback runs outside it.
    ShowWarning(warning);
    return result;
}

void CInstallInfoLoader::ShowWarning(const std::wstring& warning) {
    if (!warning.empty() && m_notice) m_notice(warning);
}

CInstallInfoLoader::LoadResult CInstallInfoLoader::LoadHere(bool showWarnings, std::wstring* deferredWarning) {
    // A second load while one is in progress returns kSkipped instead of waiting.
    CBusyGuard loading(m_loading);
    if (!loading.Entered()) return kSkipped;

    CleanOldLogs(m_programFolder, L"dev_log");
    CleanOldLogs(m_programFolder, L"dev_log2");
    const std::wstring installFolder = GetExecuteDir();
    {
        // Set before the query so the install folder is present even when the query fails.
        m_identity.Change([&](INSTALL_IDENTITY& identity) { identity.installFolder = installFolder; });
    }
    if (Query()) {
        if (showWarnings) {
            const std::wstring warning = CustomerWarning(GetCustomerNumber());
            if (deferredWarning)
                *deferredWarning = warning;
            else
                ShowWarning(warning);
        }
        return kLoaded;
    }
    Clear();
    // Automatic connection off: no fallback to the other mode is tried.
    if (!m_ini.GetBool(velmora_ini::kSection, velmora_ini::kUseAuto, TRUE)) return kFailed;
    const std::wstring mode = GetLastConType();
    std::wstring other;
    // CS falls back to Web only when a customer URL is known and the install folder is known; any
    // other mode falls back to CS when the folder is known. For example, mode "Web" with folder
    // "C:\App" gives "CS".
    if (mode == L"CS") {
        if (!GetCustUrl().empty() && !installFolder.empty()) other = L"Web";
    } else if (!installFolder.empty()) {
        other = L"CS";
    }
    if (other.empty()) return kFailed;
    // When the retry succeeds, the switched mode stays written.
    SetLastConType(other);
    if (Query()) return kLoaded;
    Clear();
    // Restores the original mode so a failed retry leaves the setting as it was.
    SetLastConType(mode);
    return kFailed;
}

bool CInstallInfoLoader::Query() {
    try {
        const CProxySettings proxy = CProxySettings::Read(m_ini);
        // A missing factory or a null source counts as a failed query.
        std::unique_ptr<IInstallationSource> source = m_factory ? m_factory(proxy) : nullptr;
        if (!source) return false;
        const std::wstring name = source->GetCustomerName();
        const std::wstring number = source->GetKeyLockNumber();
        std::wstring patchAddress;
        bool patchAnswered = false;
        // With a manual server, neither the server address nor the patch address is asked for, so
        // the identity keeps its current patchAddress.
        if (!m_ini.GetBool(velmora_ini::kSection, velmora_ini::kUseManualServer, FALSE)) {
            std::wstring server;
            if (!number.empty() && source->GetUpdateServerAddress(server)) {
                // Only an address passing IsCleanServerAddress overwrites the Server key; any
                // other is logged with its control characters made visible.
                if (CVelmoraIni::IsCleanServerAddress(server)) {
                    m_ini.WriteString(velmora_ini::kSection, velmora_ini::kServer, server.c_str());
                } else {
                    const std::wstring line = L"update-server address refused, Server kept: " + Printable(server);
                    ::OutputDebugStringW((line + L"\n").c_str());
                    if (m_log) m_log->Write(bcl::LOG_WARNING, line);
                }
            }
            // Asked even when the customer number is empty.
            patchAnswered = source->GetPatchAddress(patchAddress);
        }
        const std::wstring product = source->GetProductNumber();
        const std::wstring reg = source->GetRegNumber();
        const bool chinese = source->IsCHSMultiLang();
        // All fields change under one lock, so a reader sees either the old record or the new one,
        // never a mix.
        m_identity.Change([&](INSTALL_IDENTITY& identity) {
            identity.customerName = name;
            identity.customerNumber = number;
            identity.productNumber = product;
            identity.regNumber = reg;
            if (patchAnswered) identity.patchAddress = patchAddress;
        });
        m_loadFailed = false;
        // Only set here; neither Clear nor any other function in this file resets m_chinese.
        if (chinese) m_chinese = true;
        return true;
    } catch (const bcl::common::exception::CException& e) {
        ::OutputDebugStringW((e.GetMessage() + L"\n").c_str());
    } catch (...) {
        ::OutputDebugStringW(L"업데이트 관련 로딩 정보를 얻는데 알 수 없는 에러가 발생하였습니다.\n");
    }
    return false;
}

void CInstallInfoLoader::Clear() {
    // installFolder and patchAddress are left as they are; only the values answered by the source
    // are cleared.
    m_identity.Change([](INSTALL_IDENTITY& identity) {
        identity.customerName.clear();
        identity.productNumber.clear();
        identity.customerNumber.clear();
        identity.regNumber.clear();
    });
    m_loadFailed = true;
}

// Each getter copies the whole record under the lock and returns one field of the copy.
#define VELMORA_GETTER(name, member)                  \
    std::wstring CInstallInfoLoader::name() const {   \
        return m_identity.Get().member;               \
    }
VELMORA_GETTER(GetInstallFolder, installFolder)
VELMORA_GETTER(GetCustomerName, customerName)
VELMORA_GETTER(GetProductNumber, productNumber)
VELMORA_GETTER(GetCustomerNumber, customerNumber)
VELMORA_GETTER(GetRegNumber, regNumber)
VELMORA_GETTER(GetPatchAddress, patchAddress)
#undef VELMORA_GETTER
