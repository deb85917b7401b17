#pragma once
// The agent's search: asks the data service for the customer's product and
// modules, tests the update lock, and collects what is new on the update
// server, in the database and (web mode) on the web site into the agent's
// lists. With a listener it runs on its own thread and reports there;
// without one it runs on the caller's thread and reports by its result.
#include <windows.h>

#include <string>

#include "agent/run/AgentSearchListener.h"
#include "base/core/Thread.h"

class CUpdateAgent;

class CAgentSearchProcess : public bcl::CThread {
public:
    explicit CAgentSearchProcess(CUpdateAgent* agent) : m_agent(agent) {}
    // Waits for a search thread that is still ending.
    ~CAgentSearchProcess() override { WaitForEnd(); }
    // Waits (with a limit) for the worker thread to end; not from that thread.
    void WaitForEnd();

    bool Start(IAgentSearchListener* listener);
    bool SearchProcess();

    void CheckAuth();
    void UpdateModule(const std::wstring& moduleList);
    void AddPrivateFiles(const std::wstring& fileList);
    void SearchClient();
    void SearchDatabaseCS();
    void SearchDatabaseCSForMultiLangVersion();
    void SearchDatabaseWeb();
    void SearchWebSite();

    // Each known module character once, in the canonical order
    // "SAHFLBCDEGIJKMNOPQRTUVWXYZ1234567890"; others are dropped.
    static void OrderModuleLetters(std::wstring& letters);
    // Database scripts of B, D, M, P and V belong to module L.
    static std::wstring FoldDatabaseModules(const std::wstring& letters);
    // A module code is taken only when it is made of letters and digits.
    static bool IsModuleCode(const std::wstring& code);
    // A private file is taken only as a plain file name: no folder, drive,
    // parent reference or character that a file name cannot hold.
    static bool IsPlainFileName(const std::wstring& name);

protected:
    DWORD Run() override;

private:
    void Status(const wchar_t* text);
    bool IsMultiLangProduct() const;

    IAgentSearchListener* m_listener = nullptr;
    CUpdateAgent* m_agent;
};
