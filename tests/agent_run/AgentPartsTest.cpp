// The agent's rules as data: module letters, names it takes from the
// services, the lock holder and the history's script names.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "agent/run/AgentInstallProcess.h"
#include "agent/run/AgentSearchProcess.h"
#include "agent/run/UpdateAgent.h"
#include "base/core/Exception.h"

using bcl::common::exception::CException;

// The ordered form drops repeated letters (HAXA9C has two A and gives AHCX9), and input with a
// character outside the accepted set, such as "a-b", gives an empty string. In the folded form, B,
// D, M and P become L, and several of them give a single L (SAHFBD gives SAHFL).
TEST(AgentPartsTest, ModuleLettersAreOrderedAndFolded) {
    const struct {
        const wchar_t* letters;
        const wchar_t* ordered;
        const wchar_t* folded;
    } cases[] = {
        {L"HAXA9C", L"AHCX9", L"AHCX9"},
        {L"SAHFBD", L"SAHFBD", L"SAHFL"},
        {L"AHM", L"AHM", L"AHL"},
        {L"BP", L"BP", L"L"},
        {L"AHLC", L"AHLC", L"AHLC"},
        {L"AHB", L"AHB", L"AHL"},
        {L"CB", L"BC", L"LC"},
        {L"a-b", L"", L""},
        {L"", L"", L""},
        {L"01", L"10", L"10"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.letters)));
        std::wstring letters = c.letters;
        // OrderModuleLetters rewrites the string in place, so the same variable then holds the
        // ordered form.
        CAgentSearchProcess::OrderModuleLetters(letters);
        EXPECT_EQ(c.ordered, letters);
        // The folding is applied to the already ordered letters, so each folded expectation is
        // derived from the ordered column, not from the raw input (CB is ordered to BC, then
        // folded to LC).
        EXPECT_EQ(c.folded, CAgentSearchProcess::FoldDatabaseModules(letters));
    }
}

// Module codes and private file names from the data service become catalog
// names, URLs and local paths: only plain values are taken.
TEST(AgentPartsTest, OnlyPlainModuleCodesAndFileNamesAreTaken) {
    // A module code takes only letters and digits. A plain file name may also hold spaces, inner
    // dots and percent signs. Names are refused if they are empty, are dot names, contain
    // separators or a drive colon, contain wildcards or control characters, end in a dot, or start
    // with a space. "%2e%2e" passes because escapes are not decoded.
    const struct {
        const wchar_t* value;
        bool module;
        bool file;
    } cases[] = {
        {L"A", true, true},
        {L"COMMON", true, true},
        {L"A1", true, true},
        {L"", false, false},
        {L"..", false, false},
        {L".", false, false},
        {L"..\\..\\Windows", false, false},
        {L"a/b", false, false},
        {L"C:", false, false},
        {L"A B", false, true},
        {L"Private1.exe", false, true},
        {L"..\\evil.exe", false, false},
        {L"x?.exe", false, false},
        {L"name.", false, false},
        {L" lead", false, false},
        {L"tab\tname", false, false},
        {L"%2e%2e", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.value)));
        EXPECT_EQ(c.module, CAgentSearchProcess::IsModuleCode(c.value));
        EXPECT_EQ(c.file, CAgentSearchProcess::IsPlainFileName(c.value));
    }
    // Every character here is a plain letter, so this name of 300 characters is refused on its
    // length alone.
    EXPECT_FALSE(CAgentSearchProcess::IsPlainFileName(std::wstring(300, L'n')));
}

// Machines whose host name resolves to loopback must not share a holder.
TEST(AgentPartsTest, TheLockHolderIsTheFirstAddressThatIsNotLoopback) {
    using V = std::vector<std::wstring>;
    const struct {
        V host, adapters;
        const wchar_t* holder;
    } cases[] = {
        {V{L"127.0.1.1", L"10.0.0.5"}, V{L"10.0.0.9"}, L"10.0.0.5"},
        {V{L"127.0.1.1"}, V{L"0.0.0.0", L"192.168.1.4"}, L"192.168.1.4"},
        {V{L"10.1.2.3"}, V{}, L"10.1.2.3"},
        {V{L"127.0.0.1"}, V{L"127.0.0.1"}, L""},
        {V{}, V{}, L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.holder));
        EXPECT_EQ(c.holder, CUpdateAgent::ChooseHolderAddress(c.host, c.adapters));
    }
}

// Trailing ".zip" comes off whatever its case, repeated ones too (XB.zip.ZIP gives XB), but not
// when only one character would be left (X.Zip stays whole). The module is the second character of
// the name, or empty when there is none.
TEST(AgentPartsTest, ScriptNamesOfTheHistory) {
    const struct {
        const wchar_t* name;
        const wchar_t* base;
        const wchar_t* module;
    } cases[] = {
        {L"XAT20080301.SQL.zip", L"XAT20080301.SQL", L"A"},
        {L"XLT20080302.SQL.ZIP", L"XLT20080302.SQL", L"L"},
        {L"XB.zip.ZIP", L"XB", L"B"},
        {L"X.Zip", L"X.Zip", L"."},
        {L"X", L"X", L""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.name)));
        // Both outputs start as "old", so each case proves that both are overwritten.
        std::wstring base = L"old", module = L"old";
        CAgentInstallProcess::SplitScriptName(c.name, base, module);
        EXPECT_EQ(c.base, base);
        EXPECT_EQ(c.module, module);
    }
    // An empty name leaves both outputs as they were.
    std::wstring base = L"kept", module = L"kept";
    CAgentInstallProcess::SplitScriptName(L"", base, module);
    EXPECT_EQ(L"kept", base);
    EXPECT_EQ(L"kept", module);
}

// The folder and the name without its archive extension are joined with exactly one backslash,
// whether or not the folder already ends in one.
TEST(AgentPartsTest, WebItemPathsAndShortNames) {
    EXPECT_EQ(L"C:\\Web\\Main.dll",
              CAgentInstallProcess::WebItemPath(MakeUpdateItem(L"WEB", L"", L"C:\\Web", L"Main.dll.zip")));
    EXPECT_EQ(L"C:\\Web\\Main.dll",
              CAgentInstallProcess::WebItemPath(MakeUpdateItem(L"WEB", L"", L"C:\\Web\\", L"Main.dll.zip")));
    // A name too short to carry an archive extension is refused, not cut below its start.
    for (const wchar_t* name : {L"", L"a", L".zip"}) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
        EXPECT_THROW(CAgentInstallProcess::WebItemPath(MakeUpdateItem(L"WEB", L"", L"C:\\Web", name)), CException);
    }
}
