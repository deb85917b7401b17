/*
 * Checks the agent's small record types: per-module script and file counters in CAgentInfo, its
 * starting customer, product and system fields, how update-item records cut their texts, and the
 * backup interval and listener defaults. Each CAgentInfo is built over a CNetworkAdapterInfo that
 * is handed NoAdapters as its adapter query, so no real adapter list is read. The expected system
 * fields are then empty except the two database ones.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "agent/run/AgentInfo.h"
#include "agent/run/AgentInstallListener.h"
#include "agent/run/AgentSearchListener.h"
#include "agent/run/AgentUpdateListener.h"
#include "agent/run/BackupInterval.h"
#include "agent/system/NetworkAdapterInfo.h"
#include "agent/accessors/UpdateItemRecord.h"

namespace {

// Stands in for the adapter query and always answers ERROR_NO_DATA, which leaves every adapter
// text empty.
DWORD WINAPI NoAdapters(PIP_ADAPTER_INFO, PULONG) { return ERROR_NO_DATA; }

// Flattens the counters into "name:scripts/files" in the order the map hands them out, so one
// comparison checks the keys, their order and both counts; two AddModuleScript calls and a file
// count of 7 for A give "A:2/7".
std::vector<std::wstring> Walk(const CAgentInfo& info) {
    std::vector<std::wstring> out;
    for (const auto& m : info.GetModuleCounters()) {
        out.push_back(m.first + L":" + std::to_wstring(m.second.scripts) + L"/" + std::to_wstring(m.second.files));
    }
    return out;
}

}  // namespace

TEST(AgentInfoTest, ModuleCountersCollectScriptsAndFiles) {
    CAgentInfo info{CSystemInfo(CNetworkAdapterInfo(NoAdapters))};
    info.AddModuleScript(L"A");
    info.AddModuleScript(L"A");
    info.SetModuleFileCount(L"A", 5);
    // A file count of zero still creates an entry, which shows up as "B:0/0".
    info.SetModuleFileCount(L"B", 0);
    info.SetModuleFileCount(L"COMMON", 3);
    info.AddModuleScript(L"S");
    info.SetModuleFileCount(L"A", 7);  // replaces, keeps the scripts
    info.AddModuleScript(L"a");        // case-sensitive: its own entry, after the capitals
    // Code-point order: A, B, COMMON, S, a.
    EXPECT_EQ((std::vector<std::wstring>{L"A:2/7", L"B:0/0", L"COMMON:0/3", L"S:1/0", L"a:1/0"}), Walk(info));
}

// Every system field starts empty except the database server and product; SCOPED_TRACE names the
// failing field index.
TEST(AgentInfoTest, InitialValues) {
    CAgentInfo info{CSystemInfo(CNetworkAdapterInfo(NoAdapters))};
    EXPECT_EQ(L"", info.GetCustomerNumber());
    EXPECT_EQ(L"", info.GetProductCode());
    CSystemInfo& system = info.GetSystemInfo();
    for (int i = 0; i < SI_FIELD_COUNT; ++i) {
        SCOPED_TRACE(i);
        const SYSTEM_INFO_FIELD field = static_cast<SYSTEM_INFO_FIELD>(i);
        const wchar_t* expected = field == SI_DATABASE_SERVER ? L"127.0.0.1"
                                  : field == SI_DATABASE_PRODUCT ? L"Microsoft SQL Server"
                                                                 : L"";
        EXPECT_EQ(expected, system.Get(field));
    }
    info.SetCustomerNumber(L"KL-1");
    info.SetProductCode(L"510");
    EXPECT_EQ(L"KL-1", info.GetCustomerNumber());
    EXPECT_EQ(L"510", info.GetProductCode());
}

// Type keeps at most nine characters, so "1234567890" is stored as "123456789". A 300-character
// name keeps 259, and a short LPath stays whole with a terminator at index 259.
TEST(AgentRecordsTest, UpdateItemFieldsAreCutToTheirWidth) {
    const struct {
        std::wstring type;
        std::wstring stored;
    } cases[] = {
        {L"CLIENT", L"CLIENT"},
        {L"123456789", L"123456789"},
        {L"1234567890", L"123456789"},
        {L"WebControls", L"WebContro"},
    };
    for (const auto& c : cases) {
        UPDATE_ITEM_RECORD item = MakeUpdateItem(c.type, L"http://h/a.zip", L"C:\\Web", std::wstring(300, L'n'));
        EXPECT_EQ(c.stored, std::wstring(item.Type));
        EXPECT_EQ(259u, std::wstring(item.Name).size());
        EXPECT_EQ(L"C:\\Web", std::wstring(item.LPath));
        EXPECT_EQ(L'\0', item.LPath[259]);
    }
}

// The interval reads 60 until Set, the base update listener declines to skip the backup, and the
// two backup events are fixed at 1000 and 1001.
TEST(AgentRecordsTest, BackupIntervalAndListenerDefaults) {
    CBackupInterval interval;
    EXPECT_EQ(60u, interval.Get());
    interval.Set(180);
    EXPECT_EQ(180u, interval.Get());

    IAgentUpdateListener update;
    EXPECT_FALSE(update.OnAskSkipBackup(nullptr));
    EXPECT_EQ(1000, AGENT_EVENT_BACKUP_START);
    EXPECT_EQ(1001, AGENT_EVENT_BACKUP_END);
}
