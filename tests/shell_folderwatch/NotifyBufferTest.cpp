/*
 * Checks how CNotifyBuffer walks FILE_NOTIFY_INFORMATION entries. CEntryWriter writes the entries
 * by hand into the buffer's read area, and the walk feeds them to CListHandler, which logs each
 * callback as one line of text. Cases cover aligned and packed layouts, joining folder and name,
 * cutting long names, a rename split over two reads, and a zero-byte read after lost changes.
 * ReadAt and ReadRoom give where the next read may write and how much; after Walk they also show
 * what was kept for that read.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "shell/folderwatch/FolderWatchHandler.h"
#include "shell/folderwatch/NotifyBuffer.h"

namespace {

// Logs "kind path", or "renamed old new" for renames. It overrides no filter.
class CListHandler : public CFolderWatchHandler {
public:
    std::vector<std::wstring> seen;
    void OnAdded(const std::wstring& p) override { seen.push_back(L"added " + p); }
    void OnRemoved(const std::wstring& p) override { seen.push_back(L"removed " + p); }
    void OnModified(const std::wstring& p) override { seen.push_back(L"modified " + p); }
    void OnRenamed(const std::wstring& a, const std::wstring& b) override { seen.push_back(L"renamed " + a + L" " + b); }
};

// Writes entries as the system does: names without a terminator, each entry
// 4-byte aligned; the bytes between entries are filled with 'X' so that a
// reader that looks for a terminator reads garbage.
class CEntryWriter {
public:
    // packed: entries follow each other without alignment, as Wine writes them.
    CEntryWriter(BYTE* at, DWORD room, bool packed = false) : m_at(at), m_room(room), m_packed(packed) {
        memset(at, 'X', room);
    }
    // Before writing, patches the previous entry's NextEntryOffset with the distance to this one.
    // The new entry gets 0, so the last written entry ends the chain.
    void Add(DWORD action, const std::wstring& name) {
        const DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        const DWORD length = static_cast<DWORD>(name.size() * sizeof(wchar_t));
        if (m_hasLast) {
            const DWORD offset = m_used - m_lastAt;
            memcpy(m_at + m_lastAt, &offset, sizeof(offset));
        }
        // NextEntryOffset, Action and FileNameLength, in that order.
        const DWORD fields[3] = {0, action, length};
        memcpy(m_at + m_used, fields, sizeof(fields));
        memcpy(m_at + m_used + header, name.data(), length);
        m_hasLast = true;
        m_lastAt = m_used;
        m_end = m_used + header + length;
        // "a.txt" is 10 bytes, so header 12 plus name ends at 22. Aligned, the next entry starts
        // at 24; packed, at 22.
        m_used = m_packed ? m_end : (m_end + 3) & ~3u;
    }
    // The byte count the system reports: up to the end of the last name.
    DWORD Bytes() const { return m_end; }

private:
    BYTE* m_at;
    DWORD m_room;
    DWORD m_used = 0;
    DWORD m_end = 0;
    bool m_packed;
    DWORD m_lastAt = 0;
    bool m_hasLast = false;
};

}  // namespace

TEST(NotifyBufferTest, ReportsEachEntryWithItsNameByLength) {
  for (bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "packed entries" : "aligned entries");
    CNotifyBuffer buffer;
    CListHandler handler;
    CEntryWriter w(buffer.ReadAt(), buffer.ReadRoom(), packed);
    w.Add(FILE_ACTION_ADDED, L"a.txt");
    w.Add(FILE_ACTION_MODIFIED, L"bb.txt");
    w.Add(FILE_ACTION_RENAMED_OLD_NAME, L"old.txt");
    w.Add(FILE_ACTION_RENAMED_NEW_NAME, L"new.txt");
    w.Add(FILE_ACTION_REMOVED, L"c");
    // An unknown action is skipped without stopping the walk.
    w.Add(99, L"ignored");
    buffer.Walk(w.Bytes(), L"C:\\Watched", handler);
    const std::vector<std::wstring> expected = {
        L"added C:\\Watched\\a.txt", L"modified C:\\Watched\\bb.txt",
        L"renamed C:\\Watched\\old.txt C:\\Watched\\new.txt", L"removed C:\\Watched\\c"};
    EXPECT_EQ(expected, handler.seen);
    // Nothing is kept once every entry is walked, so the whole buffer is free again.
    EXPECT_EQ(buffer.ReadRoom(), static_cast<DWORD>(CNotifyBuffer::kSize));

    // A folder given with its backslash gets no second one.
    handler.seen.clear();
    CEntryWriter again(buffer.ReadAt(), buffer.ReadRoom());
    again.Add(FILE_ACTION_ADDED, L"d");
    // The folder already ends in a backslash.
    buffer.Walk(again.Bytes(), L"C:\\", handler);
    EXPECT_EQ(std::vector<std::wstring>{L"added C:\\d"}, handler.seen);
  }
}

TEST(NotifyBufferTest, CutsNamesLongerThan260Characters) {
    CNotifyBuffer buffer;
    CListHandler handler;
    CEntryWriter w(buffer.ReadAt(), buffer.ReadRoom());
    // 200 + 1 + 150 = 351 characters, a name inside a subfolder. Only its first 260 are reported.
    const std::wstring longName = std::wstring(200, L'a') + L"\\" + std::wstring(150, L'b');
    w.Add(FILE_ACTION_ADDED, longName);
    buffer.Walk(w.Bytes(), L"C:\\W", handler);
    ASSERT_EQ(1u, handler.seen.size());
    EXPECT_EQ(L"added C:\\W\\" + longName.substr(0, 260), handler.seen[0]);
}

TEST(NotifyBufferTest, ARenameSplitAcrossTwoReadsArrivesAsOne) {
    // Old names of odd and even lengths: the kept entry's length is rounded up to 4 bytes.
    for (const std::wstring oldName : {L"o", L"ab", L"old.txt", L"older1.txt"}) {
        SCOPED_TRACE(testing::PrintToString(oldName));
        CNotifyBuffer buffer;
        CListHandler handler;
        {
            CEntryWriter w(buffer.ReadAt(), buffer.ReadRoom());
            w.Add(FILE_ACTION_ADDED, L"first");
            // An old name that ends a read cannot be paired yet, so it is kept for the next read
            // instead of being reported.
            w.Add(FILE_ACTION_RENAMED_OLD_NAME, oldName);
            buffer.Walk(w.Bytes(), L"C:\\W", handler);
        }
        EXPECT_EQ(std::vector<std::wstring>{L"added C:\\W\\first"}, handler.seen);
        const DWORD kept = static_cast<DWORD>(CNotifyBuffer::kSize) - buffer.ReadRoom();
        const DWORD header = offsetof(FILE_NOTIFY_INFORMATION, FileName);
        // Kept bytes are the header, the name and two more bytes, rounded up to 4: "o" gives 12 +
        // 2 + 2 = 16, "ab" 18 → 20, "old.txt" 28, "older1.txt" 34 → 36.
        EXPECT_EQ((header + oldName.size() * 2 + 2 + 3) & ~3u, kept);
        EXPECT_EQ(0u, reinterpret_cast<ULONG_PTR>(buffer.ReadAt()) % 4) << "the next read is aligned";

        handler.seen.clear();
        {
            // The next read is written after the kept entry, at ReadAt.
            CEntryWriter w(buffer.ReadAt(), buffer.ReadRoom());
            w.Add(FILE_ACTION_RENAMED_NEW_NAME, L"renamed.txt");
            w.Add(FILE_ACTION_REMOVED, L"gone");
            buffer.Walk(w.Bytes(), L"C:\\W", handler);
        }
        const std::vector<std::wstring> expected = {L"renamed C:\\W\\" + oldName + L" C:\\W\\renamed.txt",
                                                    L"removed C:\\W\\gone"};
        // The kept old name pairs with the new name from the second read.
        EXPECT_EQ(expected, handler.seen);
        EXPECT_EQ(static_cast<DWORD>(CNotifyBuffer::kSize), buffer.ReadRoom());
    }
}

TEST(NotifyBufferTest, AReadThatLostTheChangesWalksNothingOld) {
    CNotifyBuffer buffer;
    CListHandler handler;
    CEntryWriter w(buffer.ReadAt(), buffer.ReadRoom());
    w.Add(FILE_ACTION_ADDED, L"once");
    buffer.Walk(w.Bytes(), L"C:\\W", handler);
    buffer.Walk(0, L"C:\\W", handler);  // overflow: the system returns no bytes
    EXPECT_EQ(std::vector<std::wstring>{L"added C:\\W\\once"}, handler.seen);

    // A kept old name is dropped with the lost changes.
    handler.seen.clear();
    CEntryWriter old(buffer.ReadAt(), buffer.ReadRoom());
    old.Add(FILE_ACTION_RENAMED_OLD_NAME, L"old");
    buffer.Walk(old.Bytes(), L"C:\\W", handler);
    // The old name is kept and takes room.
    EXPECT_LT(buffer.ReadRoom(), static_cast<DWORD>(CNotifyBuffer::kSize));
    buffer.Walk(0, L"C:\\W", handler);
    // The zero-byte walk drops the kept name as well, freeing the whole buffer, and reports
    // nothing.
    EXPECT_EQ(static_cast<DWORD>(CNotifyBuffer::kSize), buffer.ReadRoom());
    EXPECT_TRUE(handler.seen.empty());
}
