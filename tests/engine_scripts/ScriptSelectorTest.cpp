/*
 * Exercises CScriptSelector. The selector splits a script name into solution letter, module, kind
 * letter and eight-digit date. It ranks names by a sort key built from the registered modules, the
 * kind letter and the date groups, and picks from a CScriptCatalog the files to run. The fixture
 * writes Script.xml from a list of names and loads it. It then passes the catalog to
 * BuildUpdateList together with a history list, the per-module newest dates in m_topDates and the
 * diary-only flag. The selector's log is collected in m_log for the checks.
 */
#include <gtest/gtest.h>

#include <memory>

#include "MemoryLog.h"
#include "TestSupport.h"
#include "engine/scripts/ScriptCatalog.h"
#include "engine/scripts/ScriptSelector.h"

using Lines = std::vector<std::wstring>;

namespace {

class ScriptSelectorTest : public ::testing::Test {
protected:
    // Writes Script.xml with one fileinfo per name (nullptr: an entry without the attribute).
    CScriptCatalog& Catalog(const std::vector<const wchar_t*>& names) {
        // Every entry gets a date element; only its name attribute varies.
        std::string xml = "<?xml version=\"1.0\"?>\r\n<catalog>\r\n";
        for (const wchar_t* name : names) {
            if (name)
                xml += "  <fileinfo name=\"" + testsupport::ToUtf8(name) + "\"><date>x</date></fileinfo>\r\n";
            else
                xml += "  <fileinfo/>\r\n";
        }
        xml += "</catalog>\r\n";
        testsupport::WriteFileBytes(m_dir.File(L"Script.xml"), xml);
        // A new catalog replaces the previous one, so each Select sees only its own names. The
        // returned reference stays valid until the next call.
        m_catalog.reset(new CScriptCatalog());
        EXPECT_TRUE(m_catalog->Load(m_dir.File(L"Script.xml")));
        return *m_catalog;
    }
    // Runs BuildUpdateList on a freshly written catalog and returns the chosen names in run order.
    // The history is empty and diary-only is off unless given.
    Lines Select(CScriptSelector& selector, const std::vector<const wchar_t*>& names, const Lines& history = {},
                 bool diaryOnly = false) {
        Lines files;
        selector.BuildUpdateList(history, Catalog(names), m_topDates, diaryOnly, files);
        return files;
    }

    testsupport::CTempDir m_dir{L"catalog"};
    std::unique_ptr<CScriptCatalog> m_catalog;
    CModuleTopDateMap m_topDates;
    CMemoryLog m_log;
};

}  // namespace

TEST_F(ScriptSelectorTest, NameRule) {
    // The selector is given a lower-case solution code, yet it still accepts names that start with
    // X.
    CScriptSelector selector(L"x", m_log.log);
    struct Case {
        const wchar_t* name;
        const wchar_t* parsed;  // module|kind|date, nullptr when refused
    } cases[] = {
        {L"XAT20080301.SQL", L"A|T|20080301"},
        {L"xat20080301.sql", L"A|T|20080301"},     // upper-cased first
        {L"XABQ20080301.SQL", L"AB|Q|20080301"},   // longer module, any kind letter
        {L"XT20080301.SQL", L"|T|20080301"},       // 14 characters: empty module
        {L"XT2008031.SQL", nullptr},               // 13 characters
        {L"SAT20080301.SQL", nullptr},             // another solution
        {L"", nullptr},
        {L"XAT2008030A.SQL", nullptr},             // the date is not eight digits
        {L"XAT2008-301.SQL", nullptr},
        {L"XA\\T20080301.SQL", nullptr},           // would make a path
        {L"X..\\..\\T20080301.SQL", nullptr},
        {L"X/AT20080301.SQL", nullptr},
        {L"XC:T20080301.SQL", nullptr},
    };
    // The shortest accepted name has 14 characters: solution letter, kind letter, eight digits and
    // ".SQL". Whatever lies between the first letter and the kind letter is the module.
    for (const Case& c : cases) {
        std::wstring module, kind, date;
        const bool ok = selector.ParseScriptName(c.name, module, kind, date);
        EXPECT_EQ(c.parsed != nullptr, ok) << c.name;
        // The parts are compared only for names that were accepted.
        if (ok && c.parsed) {
            EXPECT_EQ(c.parsed, module + L"|" + kind + L"|" + date) << c.name;
        }
    }
}

TEST_F(ScriptSelectorTest, OrdersByDateGroupThenModuleThenKind) {
    CScriptSelector selector(L"X", m_log.log);
    selector.AddModule(L"B");  // 6
    selector.AddModule(L"A");  // 11
    selector.AddDateGroup(L"20080301");  // 201
    selector.AddDateGroup(L"20080201");  // 401: the file's order, not the dates'
    selector.AddDateGroup(L"20080301");  // listed twice: keeps 201
    // The key is the date group value plus the module value plus the kind weight. The first listed
    // date is 201, module A is 11 and T weighs 1, giving 213, the number logged beside that file
    // below. D weighs 5 and Q weighs 0, and a date that is not listed adds 0.
    EXPECT_EQ(201u + 11 + 1, selector.GetSortKey(L"A", L"T", L"20080301"));
    EXPECT_EQ(401u + 6 + 5, selector.GetSortKey(L"B", L"D", L"20080201"));
    EXPECT_EQ(0u + 11 + 0, selector.GetSortKey(L"A", L"Q", L"20080305"));

    // The null entry, "bad" and module C's file are dropped, leaving nine. The lower-case name
    // comes back upper-cased.
    Lines files = Select(selector, {L"XAV20080301.SQL", L"XAT20080301.SQL", L"XBD20080201.SQL", L"XAT20080201.SQL",
                                    L"XBP20080301.SQL", L"XCT20080101.SQL", nullptr, L"XAT20080305.SQL",
                                    L"XAQ20080301.SQL", L"XBD20080301.SQL", L"bad", L"xbt20080301.sql"});
    // The lowest key comes first. The unlisted date gives 0+11+1 = 12, and B's T in the first
    // group gives 208. XAQ and XBD both reach 212 (201+11+0 and 201+6+5) and keep their catalog
    // order. In the second group B's D gets 412 and A's T gets 413.
    EXPECT_EQ((Lines{
                  L"XAT20080305.SQL",                                         // date not in Script.ini
                  L"XBT20080301.SQL", L"XBP20080301.SQL",                     // first date, module B
                  L"XAQ20080301.SQL", L"XBD20080301.SQL",  // Q ranks 0: B's data key, catalog order
                  L"XAT20080301.SQL", L"XAV20080301.SQL",                     // then module A
                  L"XBD20080201.SQL", L"XAT20080201.SQL",                     // second date
              }),
              files);  // module C is not registered
    // The log holds a MISALIGNMENT and an ALIGNMENT section, a total that counts only the nine
    // parsed names, each file with its key, and a closing row of 49 dollar signs.
    EXPECT_TRUE(m_log.Has(L"200 #######ScriptFile Detail Info(MISALIGNMENT)#######"));
    EXPECT_TRUE(m_log.Has(L"200 #######ScriptFile Detail Info(Total : 9)#######"));
    EXPECT_TRUE(m_log.Has(L"200 213 : XAT20080301.SQL"));
    EXPECT_TRUE(m_log.Has(L"200 $$$$$$$ScriptFile Detail Info(ALIGNMENT)$$$$$$$"));
    EXPECT_TRUE(m_log.Has(L"200 " + std::wstring(49, L'$')));
}

TEST_F(ScriptSelectorTest, EqualKeysRunInDateOrder) {
    // Unlisted dates of one module and kind share a key: their dates decide,
    // whatever the catalog order; a long list of equal keys sorts safely.
    CScriptSelector selector(L"X", m_log.log);
    selector.AddModule(L"A");
    // Names go in newest day first with T and V interleaved, so catalog order is the reverse of
    // the expected order.
    std::vector<std::wstring> names;
    for (int day = 28; day >= 1; --day) {
        wchar_t name[32];
        swprintf(name, 32, L"XAT200802%02d.SQL", day);
        names.push_back(name);
        swprintf(name, 32, L"XAV200802%02d.SQL", day);
        names.push_back(name);
    }
    std::vector<const wchar_t*> pointers;
    for (const std::wstring& name : names) pointers.push_back(name.c_str());
    Lines files = Select(selector, pointers);
    // All 56 come back. Every T file comes before every V file because T's key is lower, and
    // within each kind the days ascend.
    ASSERT_EQ(56u, files.size());
    for (int day = 1; day <= 28; ++day) {
        wchar_t name[32];
        swprintf(name, 32, L"XAT200802%02d.SQL", day);
        EXPECT_EQ(name, files[day - 1]);
        swprintf(name, 32, L"XAV200802%02d.SQL", day);
        EXPECT_EQ(name, files[28 + day - 1]);
    }
}

TEST_F(ScriptSelectorTest, ChoosesOnlyWhatIsNewerThanTheHistory) {
    CScriptSelector selector(L"X", m_log.log);
    selector.AddModule(L"A");
    selector.AddModule(L"B");
    // History entries are script names without the .SQL suffix.
    const Lines history = {L"XAT20080301", L"XBT20080101"};
    // A's newest date is given in the first field only.
    m_topDates[L"A"].reset(new CModuleTopDate(L"20080301", L"", L"", L"", L""));
    // B has no newest dates: its scripts are chosen without the history.
    const std::vector<const wchar_t*> catalog = {L"XAT20080301.SQL", L"XAT20080215.SQL", L"XAT20080310.SQL",
                                                 L"XAV20080101.SQL", L"XBT20080101.SQL", L"XAQ20080101.SQL"};
    // A's T script at the recorded date is in the history, and A's older T script is left out. A's
    // Q and V scripts of an older date are still chosen, and so is B's T even though the history
    // holds it. The order follows the keys: with A at 6 and B at 11, A's Q is 6, A's T is 7 and
    // B's T is 12.
    EXPECT_EQ((Lines{L"XAQ20080101.SQL", L"XAT20080310.SQL", L"XAV20080101.SQL", L"XBT20080101.SQL"}),
              Select(selector, catalog, history));
    // Diary only: whatever the history lacks, older dates included.
    EXPECT_EQ((Lines{L"XAQ20080101.SQL", L"XAT20080215.SQL", L"XAT20080310.SQL", L"XAV20080101.SQL"}),
              Select(selector, catalog, history, true));
}

TEST_F(ScriptSelectorTest, ModuleValuesAreFixedWhenAdded) {
    CScriptSelector selector(L"X", m_log.log);
    selector.AddModule(L"A");  // 6
    selector.AddModule(L"B");  // 11
    selector.RemoveModule(L"A");
    selector.AddModule(L"C");  // 16: removing A left a gap
    EXPECT_FALSE(selector.HasModule(L"A"));
    // B keeps the 11 it got when added. An unknown kind and an unlisted date add nothing.
    EXPECT_EQ(11u, selector.GetSortKey(L"B", L"Z", L"1"));
    EXPECT_EQ(16u, selector.GetSortKey(L"C", L"Z", L"1"));
    // Clearing restarts the count, so the next module added gets 6 again.
    selector.ClearModules();
    selector.AddModule(L"C");
    EXPECT_EQ(6u, selector.GetSortKey(L"C", L"Z", L"1"));
}
