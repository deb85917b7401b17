/*
 * Searches for updates and fills the agent's database, web and client lists that the installation
 * later reads. CheckAuth comes first: it takes the key-lock customer number, the product and
 * module information and the configuration. It records them on the agent and loads the module
 * codes into the update and script managers. Then, by connection mode, scripts are searched
 * through the script managers, or items through the web service, and client files are searched
 * last. With a listener the search runs on this object's thread and reports status lines, then
 * completion or an error. Without one it runs on the caller's thread and returns its result.
 */
#include "agent/run/AgentSearchProcess.h"

#include <cwctype>
#include <vector>

#include "agent/accessors/IUpdateDBAccessor.h"
#include "agent/accessors/IUpdateWSAccessor.h"
#include "agent/dataservice/OstraDataAccessor.h"
#include "agent/run/UpdateAgent.h"
#include "base/db/ADOException.h"
#include "base/core/ComException.h"
#include "base/core/ComPtr.h"
#include "base/xml/DOMDocument40Class.h"
#include "base/core/Exception.h"
#include "base/core/RegistryFunctions.h"
#include "base/net/SoapResponseReader.h"
#include "base/core/StringConvert.h"
#include "engine/files/IUpdateManager.h"
#include "engine/scripts/IUpdateScriptManager.h"

using bcl::common::exception::CException;
using bcl::database::access::ado::CADOException;
using bcl::xml::ms::CComException;
using bcl::xml::ms::CDOMDocument40Class;
using bcl::xml::ms::CXMLDOMDocument2;
using bcl::xml::ms::CXMLDOMNodeList;

namespace {

// Passed to every data-service call of the search.
const wchar_t kServiceCode[] = L"015";
const wchar_t kBusy[] = L"다른 사용자가 업데이트중입니다.";
// OrderModuleLetters keeps module letters in this order and drops any character missing from it.
const wchar_t kModuleOrder[] = L"SAHFLBCDEGIJKMNOPQRTUVWXYZ1234567890";

void Trace(const std::wstring& text) { ::OutputDebugStringW((text + L"\n").c_str()); }

// The rows "//NewDataSet/Table" of a data-set text; a document type
// declaration is refused as the data service's answers are data.
CXMLDOMNodeList DataSetRows(const std::wstring& xml, CXMLDOMDocument2& document) {
    // The document is an out parameter, so the returned rows stay usable while it lives; a refused
    // or unloadable text gives an empty list, which callers count as zero rows.
    if (CSoapResponseReader::HasDocumentType(ToUtf8(xml))) return CXMLDOMNodeList();
    document = CDOMDocument40Class::CreateXMLDOMDocument2();
    document.SetProperty(L"SelectionLanguage", L"XPath");
    document.SetAsync(false);
    if (!document.LoadXML(xml)) return CXMLDOMNodeList();
    return document.SelectNodes(L"//NewDataSet/Table");
}

std::wstring FieldText(const bcl::xml::ms::CXMLDOMNode& row, const wchar_t* name) {
    // A missing field reads as an empty string.
    bcl::xml::ms::CXMLDOMNode field = row.SelectSingleNode(name);
    return field.IsEmpty() ? std::wstring() : field.GetText();
}

}  // namespace

void CAgentSearchProcess::WaitForEnd() {
    // A single one-minute wait; the method returns even if the thread still runs.
    if (IsNone() || ::GetCurrentThreadId() == GetThreadId()) return;
    ::WaitForSingleObject(GetHandle(), 60000);
}

void CAgentSearchProcess::Status(const wchar_t* text) {
    if (m_listener) m_listener->OnStatus(text);
}

bool CAgentSearchProcess::IsMultiLangProduct() const {
    const std::wstring code = m_agent->GetProductCode();
    // The product code set by CheckAuth selects multi-lang handling, compared without regard to
    // case.
    return ::lstrcmpiW(code.c_str(), L"510") == 0 || ::lstrcmpiW(code.c_str(), L"520") == 0;
}

bool CAgentSearchProcess::Start(IAgentSearchListener* listener) {
    m_listener = listener;
    // Without a listener the search runs here and its success is returned; with one, true means
    // only that the thread was started.
    if (!listener) return SearchProcess();
    WaitForEnd();
    Close();
    bcl::CThread::Start();
    return true;
}

DWORD CAgentSearchProcess::Run() {
    CComInit com;
    SearchProcess();
    return 0;
}

bool CAgentSearchProcess::SearchProcess() {
    try {
        CheckAuth();
        if (GetLastConType() == L"CS") {
            IUpdateDBAccessor* db = m_agent->GetUpdateDBAccessor();
            // A search already reported for this address stops this one with the busy text before
            // anything else is asked.
            if (db->GetUpdateState(L"DB", m_agent->GetLocalIPAddress()))
                throw CException(L"CAgentSearchProcess::SearchProcess", kBusy);
            db->SetUpdateUrl(m_agent->GetUpdateServerUrl());
            Status(L"데이터베이스에 새로운 업데이트 정보 검색중...");
            SearchDatabaseCS();
            // The multi-lang manager exists only if CheckAuth created it for such a product.
            if (IsMultiLangProduct() && m_agent->GetMultiLangScriptManager()) SearchDatabaseCSForMultiLangVersion();
        } else {
            IUpdateWSAccessor* ws = m_agent->GetUpdateWSAccessor();
            if (ws->GetUpdateState(m_agent->GetLocalIPAddress()))
                throw CException(L"CAgentSearchProcess::SearchProcess", kBusy);
            ws->SetUpdateUrl(m_agent->GetUpdateServerUrl());
            Status(L"데이터베이스에 새로운 업데이트 정보 검색중...");
            SearchDatabaseWeb();
            Status(L"웹사이트에 새로운 업데이트 정보 검색중...");
            SearchWebSite();
        }
        Status(L"클라이언트에 새로운 업데이트 정보 검색중...");
        SearchClient();
        if (m_listener) m_listener->OnSearchComplete();
        return true;
    } catch (const CADOException& e) {
        if (m_listener) m_listener->OnError(e.GetDescription());
    } catch (const CException& e) {
        if (m_listener) m_listener->OnError(e.GetMessage());
    } catch (...) {
        if (m_listener) m_listener->OnError(L"조회 에러 발생(알수없는 에러 발생)");
    }
    return false;
}

void CAgentSearchProcess::CheckAuth() {
    try {
        const bool clientServer = GetLastConType() == L"CS";
        Status(L"데이터베이스 정보 검사..");
        std::wstring customer = clientServer ? std::wstring(m_agent->GetUpdateDBAccessor()->GetKeyLockNumber())
                                             : std::wstring(m_agent->GetUpdateWSAccessor()->GetKeyLockNumber());
        Status(L"제품 정보를 체크합니다.");
        IOstraDataAccessor* ostra = m_agent->GetOstraDataAccessor();
        std::wstring project, product, config, first, sub, dummy, keyState, name, tax;
        ostra->GetProductInfo(customer, kServiceCode, project, product, config, first, sub, dummy, keyState, name,
                              tax);
        // The product code must be set before IsMultiLangProduct reads it and before UpdateModule
        // needs the multi-lang manager.
        m_agent->SetProductCode(project);
        if (IsMultiLangProduct()) m_agent->CreateMultiLangScriptManager();
        const std::wstring modules = ostra->GetModuleInfo(customer, kServiceCode);
        Status(L"모듈 정보를 체크합니다.");
        UpdateModule(modules);
        Status(L"모듈 정보를 업데이트합니다.");
        if (clientServer) {
            // The configuration's values replace the data service's; a
            // failed read keeps the values in hand, not empty ones.
            std::wstring prd, con = config, dbFg, ver, sin, cur, curTy, setup, d1, d2, level, temp, summ, xp, reg,
                              pass, cust, subLang = sub, firstLang = first, modCnt, modEnc, keyLock = customer,
                              keyDate, modDate, patch, custName;
            int convert = 0;
            if (m_agent->GetUpdateDBAccessor()->GetSDBCFGField(
                    prd, con, dbFg, ver, sin, cur, curTy, setup, d1, d2, level, temp, summ, xp, reg, pass, cust,
                    subLang, firstLang, modCnt, modEnc, keyLock, keyDate, modDate, patch, custName, convert)) {
                // In client/server mode a successful read overrides the data service's
                // configuration, languages and customer number.
                config = con;
                first = firstLang;
                sub = subLang;
                customer = keyLock;
            }
        } else {
            std::wstring prd, con = config, dbFg, ver, sin, cur, curTy, setup, d1, d2, level, temp, summ, xp, reg,
                              pass, cust, subLang = sub, firstLang = first, modCnt, modEnc, keyLock = customer,
                              keyDate, modDate, patch, custName;
            int convert = 0;
            // In web mode the values read are not copied back: the data service's stay in use.
            m_agent->GetUpdateWSAccessor()->GetSDBCFGField(prd, con, dbFg, ver, sin, cur, curTy, setup, d1, d2,
                                                           level, temp, summ, xp, reg, pass, cust, subLang,
                                                           firstLang, modCnt, modEnc, keyLock, keyDate, modDate,
                                                           patch, custName, convert);
        }
        // These values feed ReportUpgradeStart's history row at install time.
        CAgentInfo& info = m_agent->GetAgentInfo();
        info.GetSystemInfo().Set(SI_CON_CD, config);
        info.GetSystemInfo().Set(SI_FIRST_LANGUAGE, first);
        info.GetSystemInfo().Set(SI_SUB_LANGUAGE, sub);
        info.SetProductCode(project);
        info.SetCustomerNumber(customer);
        m_agent->GetUpdateManager()->AddExceptGroup(project);
        AddPrivateFiles(ostra->GetPrivateFileInfo(customer, kServiceCode));
    } catch (const CADOException&) {
        // CADO and CException errors pass through unchanged so SearchProcess reports their own
        // text; anything else becomes a CException with a fixed text.
        throw;
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CException(L"CAgentSearchProcess::CheckAuth", L"인증하는데 알수 없는 에러가 발생하였습니다.");
    }
}

bool CAgentSearchProcess::IsModuleCode(const std::wstring& code) {
    // Only ASCII letters and digits pass: "A1" does, "A-1" and "" do not.
    if (code.empty()) return false;
    for (wchar_t c : code) {
        const bool letter = (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
        const bool digit = c >= L'0' && c <= L'9';
        if (!letter && !digit) return false;
    }
    return true;
}

bool CAgentSearchProcess::IsPlainFileName(const std::wstring& name) {
    // Names with separators, drive colons, wildcards or control characters are refused, so a name
    // can only denote a file in one folder. Example: "app.exe" passes, "..\x.exe" and "a.exe " do
    // not.
    if (name.empty() || name.size() >= MAX_PATH) return false;
    if (name == L"." || name == L"..") return false;
    for (wchar_t c : name) {
        if (c < 32 || std::wcschr(L"<>:\"/\\|?*", c)) return false;
    }
    // Names that Windows trims or reserves.
    if (name.back() == L'.' || name.back() == L' ' || name.front() == L' ') return false;
    return true;
}

void CAgentSearchProcess::UpdateModule(const std::wstring& moduleList) {
    const wchar_t* source = L"CAgentSearchProcess::UpdateModule";
    const bool clientServer = GetLastConType() == L"CS";
    try {
        CComInit com;
        CXMLDOMDocument2 document;
        CXMLDOMNodeList rows = DataSetRows(moduleList, document);
        const long count = rows.IsEmpty() ? 0 : rows.GetLength();
        // An empty or unreadable module list is an error, since no module could be installed.
        if (count <= 0) throw CException(source, L"사용할 수 있는 모듈에 관한 정보가 없습니다.");
        IUpdateManager* manager = m_agent->GetUpdateManager();
        IUpdateScriptManager* scripts = m_agent->GetScriptManager();
        IUpdateScriptManager* multiLang = IsMultiLangProduct() ? m_agent->GetMultiLangScriptManager() : nullptr;
        if (clientServer) {
            // Script modules are reset only in client/server mode, where scripts run locally; the
            // update manager is reset in both modes.
            if (scripts) scripts->ClearModules();
            if (multiLang) multiLang->ClearModules();
        }
        manager->ClearModules();
        std::wstring letters;
        for (long i = 0; i < count; ++i) {
            bcl::xml::ms::CXMLDOMNode row = rows.GetItem(i);
            const std::wstring module = FieldText(row, L"MODULE_CD");
            FieldText(row, L"PRD_CD");
            FieldText(row, L"MOD_CNT");
            // A module code becomes a catalog name, a URL and a folder:
            // only letters and digits are taken.
            if (!IsModuleCode(module)) {
                Trace(L"CAgentSearchProcess::UpdateModule skips the module code \"" + module + L"\"");
                continue;
            }
            manager->AddModule(module.c_str());
            // Accepted codes are concatenated for ordering; a code of several characters
            // contributes each one.
            letters += module;
        }
        // "COMMON" is added only when at least one module was accepted.
        if (manager->GetModuleCount() > 0) manager->AddModule(L"COMMON");
        OrderModuleLetters(letters);
        if (clientServer) {
            // The script managers receive the folded letters, one module per letter.
            for (wchar_t c : FoldDatabaseModules(letters)) {
                const std::wstring module(1, c);
                if (scripts) scripts->AddModule(module);
                if (multiLang) multiLang->AddModule(module);
            }
        }
        // The unfolded letters are kept; the web database search folds them again and the web-site
        // search does not.
        m_agent->SetModuleLetters(letters);
    } catch (const CComException& e) {
        throw CException(source, e.GetMessage());
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CException(source, L"모듈 정보 업데이트 에러");
    }
}

void CAgentSearchProcess::OrderModuleLetters(std::wstring& letters) {
    // Example: "BFS" becomes "SFB"; "SS" becomes "S"; lower-case letters are dropped.
    const std::wstring copy = letters;
    letters.clear();
    if (copy.empty()) return;
    for (const wchar_t* c = kModuleOrder; *c; ++c) {
        if (copy.find(*c) != std::wstring::npos) letters += *c;
    }
}

std::wstring CAgentSearchProcess::FoldDatabaseModules(const std::wstring& letters) {
    const std::wstring folded = L"BDMPV";
    // Example: "SAFB" drops B to give "SAF", and "L" goes after F, giving "SAFL". "SB" gives "SL",
    // "BD" gives "L", and "SA" is returned unchanged.
    if (letters.find_first_of(folded) == std::wstring::npos) return letters;
    std::wstring out;
    for (wchar_t c : letters) {
        // Any "L" already present is dropped too, so the result holds exactly one.
        if (folded.find(c) == std::wstring::npos && c != L'L') out += c;
    }
    for (wchar_t anchor : std::wstring(L"FHAS")) {
        const size_t at = out.find(anchor);
        if (at != std::wstring::npos) return out.insert(at + 1, L"L");
    }
    return out.insert(0, L"L");
}

void CAgentSearchProcess::AddPrivateFiles(const std::wstring& fileList) {
    const wchar_t* source = L"CAgentSearchProcess::AddPrivateFiles";
    try {
        CComInit com;
        CXMLDOMDocument2 document;
        CXMLDOMNodeList rows = DataSetRows(fileList, document);
        // Unlike the module list, an empty or unreadable file list adds nothing and is no error.
        const long count = rows.IsEmpty() ? 0 : rows.GetLength();
        IUpdateManager* manager = m_agent->GetUpdateManager();
        for (long i = 0; i < count; ++i) {
            const std::wstring name = FieldText(rows.GetItem(i), L"EXE_NM");
            // A private file name becomes a catalog entry and a local path:
            // only a plain file name is taken.
            if (!IsPlainFileName(name)) {
                Trace(L"CAgentSearchProcess::AddPrivateFiles skips the file name \"" + name + L"\"");
                continue;
            }
            manager->AddPrivateFile(name);
        }
    } catch (const CComException& e) {
        throw CException(source, e.GetMessage());
    } catch (const CException&) {
        throw;
    } catch (...) {
        throw CException(source, L"개별 파일 추가 에러");
    }
}

void CAgentSearchProcess::SearchClient() {
    IUpdateManager* manager = m_agent->GetUpdateManager();
    // A -1 from the check fails the search with the manager's own text.
    if (manager->CheckUpdate() == -1)
        throw CException(L"CAgentSearchProcess::SearchClient", manager->GetLastErrorText());
    for (const DOWNLOAD_FILE_RECORD& file : manager->GetDownloadList()) {
        m_agent->GetClientList().push_back(MakeUpdateItem(L"CLIENT", file.url, file.folder, file.fileName));
    }
}

void CAgentSearchProcess::SearchDatabaseCS() {
    IUpdateScriptManager* scripts = m_agent->GetScriptManager();
    const long count = scripts->CheckUpdate();
    if (count == -1) throw CException(L"CAgentSearchProcess::SearchDatabaseCS", scripts->GetErrorMessage());
    // Start reads this to choose which script manager runs first; the download list is appended in
    // either case.
    m_agent->SetHasScripts(count > 0);
    for (const SCRIPT_DOWNLOAD_RECORD& script : scripts->BuildDownloadList()) {
        m_agent->GetDatabaseList().push_back(MakeUpdateItem(L"DB", script.url, script.folder, script.fileName));
    }
}

void CAgentSearchProcess::SearchDatabaseCSForMultiLangVersion() {
    IUpdateScriptManager* scripts = m_agent->GetMultiLangScriptManager();
    const long count = scripts->CheckUpdate();
    if (count == -1)
        throw CException(L"CAgentSearchProcess::SearchDatabaseCSForMultiLangVersion", scripts->GetErrorMessage());
    // OnScriptInstallComplete and the clean-up read this to decide whether the multi-lang manager
    // takes part.
    m_agent->SetHasMultiLangScripts(count > 0);
    for (const SCRIPT_DOWNLOAD_RECORD& script : scripts->BuildDownloadList()) {
        m_agent->GetDatabaseList().push_back(MakeUpdateItem(L"DB", script.url, script.folder, script.fileName));
    }
}

void CAgentSearchProcess::SearchDatabaseWeb() {
    const auto& items =
        m_agent->GetUpdateWSAccessor()->CheckUpdate(L"DB", FoldDatabaseModules(m_agent->GetModuleLetters()));
    for (const UPDATE_ITEM_RECORD& item : items) m_agent->GetDatabaseList().push_back(item);
}

void CAgentSearchProcess::SearchWebSite() {
    // The web-site search passes the letters unfolded, with the kind "Web".
    const auto& items = m_agent->GetUpdateWSAccessor()->CheckUpdate(L"Web", m_agent->GetModuleLetters());
    for (const UPDATE_ITEM_RECORD& item : items) m_agent->GetWebList().push_back(item);
}
