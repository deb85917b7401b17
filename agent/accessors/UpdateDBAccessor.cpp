/*
 * Runs the update lock, the product configuration reads and the backup housekeeping of a SQL
 * Server database over one ADO connection and one shared recordset. Connect opens the connection
 * and creates the recordset, and Initialize then creates any missing tables and trigger. Both must
 * succeed before any other call, since every method works through m_recordset. Each operation
 * opens the recordset with a statement, reads from its first row and closes it again on error
 * paths too, so the next statement starts from a closed recordset. Raising operations throw
 * CADOException named after themselves; the others swallow failures and return empty or default
 * values.
 */
#include "agent/accessors/UpdateDBAccessor.h"

#include <windows.h>

#include <cwchar>
#include <vector>

#include "base/db/ADOException.h"
#include "base/core/PathFunctions.h"
#include "base/db/SqlText.h"

using bcl::database::access::ado::CADOException;
using bcl::database::access::ado::CADORecordset;

namespace {

// Prefix of each exception source, followed by the operation's name.
const wchar_t kSource[] = L"CUpdateDBAccessor::";
const wchar_t kBackupPathError[] = L"Cannot get path to backup from database";
const wchar_t kLockTakenError[] = L"The update lock is held by another machine";
const wchar_t kNoLockRowError[] = L"The update state table SUPD_H has no row to take the lock in";
// Lock lifetime in minutes. GetUpdateState uses it when reading the lock and SetUpdateState when
// taking it, so both agree on when a lock has expired.
const int kLockMinutes = 30;

// Texts that would change a command of the server's shell: a double quote ends
// the quoted path, a percent sign expands a variable.
bool SafeForShell(const std::wstring& text) { return text.find_first_of(L"\"%") == std::wstring::npos; }

// The SUPD_H columns of one lock kind: its flag, the time it was set, and who holds it.
struct LockColumns {
    const wchar_t* flag;
    const wchar_t* stamp;
    const wchar_t* holder;
};

// Matches "DB" and "WS" exactly, case-sensitive. Any other kind leaves columns untouched and
// returns false.
bool LockColumnsOf(const std::wstring& kind, LockColumns& columns) {
    if (kind == L"DB") columns = {L"DB_FG", L"DB_DT", L"DBUPD_USER"};
    else if (kind == L"WS") columns = {L"WS_FG", L"WS_DT", L"WSUPD_USER"};
    else return false;
    return true;
}

// "yyyymmddhhmmss" as a point in time, the text read as the server's local time.
bool StampToFileTime(const std::wstring& stamp, ULONGLONG& ticks) {
    // Characters 0–3 are the year, 4–5 the month, 6–7 the day, then hour, minute and second. A
    // slice that is not a number reads as 0, and the conversion calls below are left to reject
    // impossible values.
    auto number = [&](size_t at, size_t length) { return static_cast<WORD>(_wtoi(stamp.substr(at, length).c_str())); };
    if (stamp.size() != 14) return false;
    SYSTEMTIME local = {};
    local.wYear = number(0, 4);
    local.wMonth = number(4, 2);
    local.wDay = number(6, 2);
    local.wHour = number(8, 2);
    local.wMinute = number(10, 2);
    local.wSecond = number(12, 2);
    SYSTEMTIME utc = {};
    FILETIME file = {};
    // A null time zone means this machine's current zone. Both stamps compared in
    // IsBackupIntervalElapsed pass through the same conversion.
    if (!::TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc) || !::SystemTimeToFileTime(&utc, &file)) return false;
    // FILETIME counts 100-nanosecond ticks; its two halves form one 64-bit number.
    ticks = (static_cast<ULONGLONG>(file.dwHighDateTime) << 32) | file.dwLowDateTime;
    return true;
}

// Pairs of an object name and the statement that creates it, created in this order so the trigger
// follows its table. The trigger resets DB_DT or WS_DT to the current time whenever the matching
// flag is updated to 1. That stamp is what the lock's age is measured from.
const wchar_t* const kCreateStatements[][2] = {
    {L"SUPD_H",
     L"CREATE TABLE [dbo].SUPD_H (SRVR_NM nvarchar(255) NOT NULL DEFAULT (''), WS_FG int NOT NULL DEFAULT ((0)), "
     L"DB_FG int NOT NULL DEFAULT ((0)), WS_DT datetime NOT NULL DEFAULT (getdate()), DB_DT datetime NOT NULL "
     L"DEFAULT (getdate()), WSUPD_USER nvarchar(32) NOT NULL, DBUPD_USER nvarchar(32) NOT NULL, INSERT_DT "
     L"datetime NOT NULL DEFAULT (getdate()))"},
    {L"SUPD_D",
     L"CREATE TABLE [dbo].SUPD_D (COM_NM nvarchar(255) NOT NULL, UPD_FG int NOT NULL, VIR_IP nvarchar(16) NOT "
     L"NULL, REL_IP nvarchar(1) NOT NULL, INSERT_DT datetime NULL DEFAULT (getdate()))"},
    {L"TU_SUPD_H",
     L"CREATE TRIGGER [dbo].TU_SUPD_H ON [dbo].SUPD_H FOR UPDATE AS\r\n"
     L"BEGIN\r\n"
     L"  SET NOCOUNT ON\r\n"
     L"  DECLARE @P_VAL INT\r\n"
     L"  IF UPDATE(WS_FG)\r\n"
     L"  BEGIN\r\n"
     L"    SELECT @P_VAL = WS_FG FROM INSERTED\r\n"
     L"    IF @P_VAL = 1\r\n"
     L"      UPDATE SUPD_H SET WS_DT = GETDATE()\r\n"
     L"  END\r\n"
     L"  IF UPDATE(DB_FG)\r\n"
     L"  BEGIN\r\n"
     L"    SELECT @P_VAL = DB_FG FROM INSERTED\r\n"
     L"    IF @P_VAL = 1\r\n"
     L"      UPDATE SUPD_H SET DB_DT = GETDATE()\r\n"
     L"  END\r\n"
     L"END"},
};

}  // namespace

// Only stores the settings; nothing touches the server until Connect.
CUpdateDBAccessor::CUpdateDBAccessor(const std::wstring& connectionString, const std::wstring& user,
                                     const std::wstring& password)
    : m_connectionString(connectionString), m_user(user), m_password(password) {}

// The recordset is released before the connection it was built on is closed, and the stored
// password is wiped.
CUpdateDBAccessor::~CUpdateDBAccessor() {
    m_recordset.reset();
    m_database.Close();
    ::SecureZeroMemory(&m_password[0], m_password.size() * sizeof(wchar_t));
}

// The recordset exists only after a successful open, and every other method dereferences it.
bool CUpdateDBAccessor::Connect() {
    if (!m_database.Open(m_connectionString, m_user, m_password)) return false;
    m_recordset.reset(new CADORecordset(m_database.GetConnection()));
    return true;
}

// Each object is looked up by name in SYSOBJECTS and created when missing. The first failing
// statement returns false, and objects created before it stay. The debug trace counts the steps
// from 1.
bool CUpdateDBAccessor::Initialize() {
    int step = 0;
    for (const auto& object : kCreateStatements) {
        ::OutputDebugStringW((L"CUpdateDBAccessor::Initialize..." + std::to_wstring(++step)).c_str());
        if (!Run(std::wstring(L"SELECT 1 FROM SYSOBJECTS WHERE NAME = '") + object[0] + L"'")) return false;
        // A statement that returns no rowset leaves the recordset closed, and that also counts as
        // missing.
        bool missing = !m_recordset->IsOpen() || m_recordset->GetRecordCount() == 0;
        if (missing && !Run(object[1])) return false;
    }
    m_recordset->Close();
    return true;
}

// Reports failure as false instead of raising, so each caller chooses between ignoring and
// raising.
bool CUpdateDBAccessor::Run(const std::wstring& sql) { return m_recordset->Open(sql, CADORecordset::kAny); }

// The error code is always 0; the operation and message carry the detail.
void CUpdateDBAccessor::Raise(const wchar_t* operation, const std::wstring& message) {
    throw CADOException(0, kSource + std::wstring(operation), message);
}

void CUpdateDBAccessor::RunOrRaise(const wchar_t* operation, const std::wstring& sql) {
    if (!Run(sql)) Raise(operation, m_recordset->GetLastErrorString());
}

void CUpdateDBAccessor::ReadText(const wchar_t* operation, const wchar_t* column, std::wstring& value) {
    if (!m_recordset->GetFieldValue(column, value, L"")) Raise(operation, m_recordset->GetLastErrorString());
}

int CUpdateDBAccessor::ReadInt(const wchar_t* operation, const wchar_t* column) {
    int value = 0;
    if (!m_recordset->GetFieldValue(column, value)) Raise(operation, m_recordset->GetLastErrorString());
    return value;
}

// ---- the update lock ----

bool CUpdateDBAccessor::GetUpdateState(const std::wstring& kind, const std::wstring& holder) {
    // Blocked only when the flag is set, the holder is someone else, and the server-side age is
    // between 0 and 30 minutes. With another holder's flag at 12 minutes the result is true. At 45
    // minutes, or at -3 from a stamp in the future, it is false.
    static const wchar_t kOperation[] = L"GetUpdateState";
    LockColumns c;
    // The bad-kind error is raised before the try, when no statement has opened the recordset.
    if (!LockColumnsOf(kind, c)) Raise(kOperation, L"Invalid Parameter");
    try {
        // The lock's age comes from the server, from the column itself.
        RunOrRaise(kOperation, std::wstring(L"SELECT ") + c.flag + L" AS ST_FG, " + c.holder +
                                   L" AS UIP, DATEDIFF(minute, " + c.stamp + L", GETDATE()) AS MM FROM SUPD_H");
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) {
            // The first call on an empty table inserts the single row with both flags 0, and
            // reports the lock as free.
            RunOrRaise(kOperation, L"INSERT INTO SUPD_H VALUES('', 0, 0, '', '', '','','')");
            m_recordset->Close();
            return false;
        }
        int flag = ReadInt(kOperation, L"ST_FG");
        std::wstring lockHolder;
        ReadText(kOperation, L"UIP", lockHolder);
        int minutes = ReadInt(kOperation, L"MM");
        m_recordset->Close();
        // A free lock, or one already held by this holder, never blocks.
        if (flag == 0 || lockHolder == holder) return false;
        return minutes >= 0 && minutes <= kLockMinutes;
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

void CUpdateDBAccessor::SetUpdateState(const std::wstring& kind, const std::wstring& holder, bool flag) {
    static const wchar_t kOperation[] = L"SetUpdateState";
    LockColumns c;
    if (!LockColumnsOf(kind, c)) Raise(kOperation, L"Invalid Parameter");
    try {
        if (!flag) {
            // Only this holder's lock is released.
            RunOrRaise(kOperation, std::wstring(L"UPDATE SUPD_H SET ") + c.flag + L" = 0 WHERE " + c.holder + L" = " +
                                       SqlUnicodeLiteral(holder));
            m_recordset->Close();
            return;
        }
        // Test and take in one statement: free, already ours, or expired
        // (older than the lock's life, or stamped in the future).
        RunOrRaise(kOperation, std::wstring(L"UPDATE SUPD_H SET ") + c.flag + L" = 1, " + c.holder + L" = " +
                                   SqlUnicodeLiteral(holder) + L" WHERE " + c.flag + L" = 0 OR " + c.holder + L" = " +
                                   SqlUnicodeLiteral(holder) + L" OR DATEDIFF(minute, " + c.stamp + L", GETDATE()) NOT BETWEEN 0 AND " +
                                   std::to_wstring(kLockMinutes));
        // The UPDATE above names no row, so it changes every row that meets the condition; this
        // read-back checks the first row only.
        RunOrRaise(kOperation, std::wstring(L"SELECT ") + c.flag + L" AS ST_FG, " + c.holder + L" AS UIP FROM SUPD_H");
        // No row to take: nothing holds the lock, the table is empty.
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, kNoLockRowError);
        std::wstring lockHolder;
        ReadText(kOperation, L"UIP", lockHolder);
        // The lock counts as taken only when the flag is 1 and the holder is ours. If another
        // holder set the flag 10 minutes ago, the UPDATE changes nothing and this raises.
        // Re-taking our own lock sets the flag again, so the trigger refreshes its stamp.
        const bool taken = ReadInt(kOperation, L"ST_FG") == 1 && lockHolder == holder;
        m_recordset->Close();
        if (!taken) Raise(kOperation, kLockTakenError);
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

void CUpdateDBAccessor::ClearUpdateState(const std::wstring& kind, const std::wstring& holder) {
    LockColumns c;
    // An unknown kind returns quietly. A failure, whether returned or thrown, is ignored, and the
    // recordset is closed either way.
    if (!LockColumnsOf(kind, c)) return;
    try {
        Run(std::wstring(L"UPDATE SUPD_H SET ") + c.flag + L" = 0 WHERE " + c.holder + L" = " + SqlUnicodeLiteral(holder));
    } catch (const CADOException&) {
    }
    m_recordset->Close();
}

void CUpdateDBAccessor::SetUpdateUrl(const std::wstring& url) {
    try {
        // Without a WHERE clause every SUPD_H row gets the address; on an empty table nothing
        // changes and nothing is raised.
        RunOrRaise(L"SetUpdateUrl", L"UPDATE SUPD_H SET SRVR_NM = " + SqlUnicodeLiteral(url));
        m_recordset->Close();
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

std::wstring CUpdateDBAccessor::GetUpdaetUrl() {
    static const wchar_t kOperation[] = L"GetUpdaetUrl";
    try {
        RunOrRaise(kOperation, L"SELECT SRVR_NM AS URL FROM SUPD_H");
        // An empty table raises with whatever last error text the recordset holds.
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, m_recordset->GetLastErrorString());
        std::wstring url;
        ReadText(kOperation, L"URL", url);
        m_recordset->Close();
        return url;
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

void CUpdateDBAccessor::ExecuteQuery(const std::wstring& sql) {
    try {
        // The caller's statement runs as given, and any rows it returns are dropped.
        RunOrRaise(L"ExecuteQuery", sql);
        m_recordset->Close();
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

// ---- product configuration and server ----

const std::wstring& CUpdateDBAccessor::GetConfigText(const wchar_t* operation, const wchar_t* column,
                                                    std::wstring& member) {
    // Cleared first so that every failure path returns empty. The reference points at the member,
    // so it stays valid until the same getter runs again.
    member.clear();
    if (!Run(std::wstring(L"SELECT ") + column + L" FROM SDBCFG")) return member;
    try {
        // A missing row raises inside the try, which turns it into an empty result.
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(operation, m_recordset->GetLastErrorString());
        ReadText(operation, column, member);
    } catch (const CADOException&) {
        member.clear();
    }
    m_recordset->Close();
    return member;
}

const std::wstring& CUpdateDBAccessor::GetCustomerName() {
    return GetConfigText(L"GetCustomerName", L"CUST_NM", m_customerName);
}
const std::wstring& CUpdateDBAccessor::GetProductNumber() {
    return GetConfigText(L"GetProductNumber", L"PRD_CD", m_productNumber);
}
const std::wstring& CUpdateDBAccessor::GetRegNumber() { return GetConfigText(L"GetRegNumber", L"REG_NB", m_regNumber); }
const std::wstring& CUpdateDBAccessor::GetKeyLockNumber() {
    return GetConfigText(L"GetKeyLockNumber", L"KEY_LOCK_NB", m_keyLockNumber);
}

const std::wstring& CUpdateDBAccessor::GetDBVersion() {
    static const wchar_t kOperation[] = L"GetDBVersion";
    m_dbVersion.clear();
    if (!Run(L"SELECT SERVERPROPERTY('productversion') VER, SERVERPROPERTY ('ProductLevel') LEV, SERVERPROPERTY "
             L"('Edition') EDT"))
        return m_dbVersion;
    try {
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, m_recordset->GetLastErrorString());
        std::wstring version, level, edition;
        ReadText(kOperation, L"VER", version);
        ReadText(kOperation, L"LEV", level);
        ReadText(kOperation, L"EDT", edition);
        // Assigned only after all three reads succeed; a failure on any of them leaves the text
        // empty.
        m_dbVersion = version + L"(" + level + L"-" + edition + L")";
    } catch (const CADOException&) {
    }
    m_recordset->Close();
    return m_dbVersion;
}

const std::wstring& CUpdateDBAccessor::GetDatabaseSpace(int* databaseSize, int* freeSpace) {
    static const wchar_t kOperation[] = L"GetDatabaseSpace";
    m_drive.clear();
    // #DRIVES lives on this connection: it is dropped on every path, also when
    // the first batch failed after creating it, so that the next call starts afresh.
    if (Run(L"CREATE TABLE #DRIVES (DRIVE CHAR(1), FREESPACE INT)\r\nINSERT #DRIVES EXEC MASTER..XP_FIXEDDRIVES")) {
        try {
            RunOrRaise(kOperation,
                       L"SELECT A.NAME AS DRIVE, (SUM(A.SIZE) / 1024) AS DBSIZE, TT.FREESPACE\r\n"
                       L"FROM (SELECT SUBSTRING(FILENAME,1,1) NAME , (SIZE * 8) SIZE FROM SYSFILES) A\r\n"
                       L"LEFT OUTER JOIN ( SELECT * FROM #DRIVES WHERE DRIVE = (SELECT DISTINCT "
                       L"SUBSTRING(FILENAME,1,1) FROM SYSFILES)\r\n"
                       L") TT ON A.NAME = TT.DRIVE\r\n"
                       L"GROUP BY A.NAME, TT.FREESPACE");
            if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, m_recordset->GetLastErrorString());
            // SYSFILES sizes are 8 KB pages, so SIZE * 8 is kilobytes and / 1024 is megabytes:
            // 25600 pages give 204800 KB, that is 200 MB. Only the first row is read. Each output
            // is written right after its own read, so a failure on FREESPACE still leaves the size
            // set.
            ReadText(kOperation, L"DRIVE", m_drive);
            int size = ReadInt(kOperation, L"DBSIZE");
            if (databaseSize) *databaseSize = size;
            int free = ReadInt(kOperation, L"FREESPACE");
            if (freeSpace) *freeSpace = free;
        } catch (...) {
        }
    }
    // Runs on every path; its result is ignored when the table was never created.
    Run(L"DROP TABLE #DRIVES");
    m_recordset->Close();
    return m_drive;
}

bool CUpdateDBAccessor::IsEnoughDiskSpace() {
    int size = 0, free = 0;
    static_cast<IUpdateDBAccessor*>(this)->GetDatabaseSpace(&size, &free);
    // Both values start at 0, so a free space that could not be read, or that reads as 0, gives
    // true. Otherwise a size of 200 against 150 free gives false.
    if (free == 0) {
        m_recordset->Close();
        return true;
    }
    return static_cast<unsigned int>(size) < static_cast<unsigned int>(free);
}

bool CUpdateDBAccessor::GetSDBCFGField(std::wstring& PRD_CD, std::wstring& CON_CD, std::wstring& DB_FG,
                                       std::wstring& VER_FG, std::wstring& SIN_FG, std::wstring& CUR_CD,
                                       std::wstring& CUR_TY, std::wstring& SETUP_DT, std::wstring& DUMMY1,
                                       std::wstring& DUMMY2, std::wstring& LEVEL_CD, std::wstring& TEMP_CD,
                                       std::wstring& SUMMTD_FG, std::wstring& XP_FG, std::wstring& REG_NB,
                                       std::wstring& PASS_CD, std::wstring& CUST_CD, std::wstring& SUBLANG,
                                       std::wstring& FSTLANG, std::wstring& MOD_CNT, std::wstring& MOD_CNT_ENC,
                                       std::wstring& KEY_LOCK_NB, std::wstring& KEY_LOCK_DT, std::wstring& MOD_DT,
                                       std::wstring& PATCH_VER_FG, std::wstring& CUST_NM, int& CVT_CHK) {
    // A failed statement gives false; an empty table gives false after the recordset is closed.
    if (!Run(L"SELECT * FROM SDBCFG")) return false;
    try {
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(L"GetSDBCFGField", L"No Data SDBCFG");
    } catch (const CADOException&) {
        m_recordset->Close();
        return false;
    }
    // Column names and outputs. Each column is read by name from the first row, so their order
    // here does not matter.
    const std::pair<const wchar_t*, std::wstring*> columns[] = {
        {L"PRD_CD", &PRD_CD},           {L"CON_CD", &CON_CD},
        {L"DB_FG", &DB_FG},             {L"VER_FG", &VER_FG},
        {L"SIN_FG", &SIN_FG},           {L"CUR_CD", &CUR_CD},
        {L"CUR_TY", &CUR_TY},           {L"SETUP_DT", &SETUP_DT},
        {L"DUMMY1", &DUMMY1},           {L"DUMMY2", &DUMMY2},
        {L"LEVEL_CD", &LEVEL_CD},       {L"TEMP_CD", &TEMP_CD},
        {L"SUMMTD_FG", &SUMMTD_FG},     {L"XP_FG", &XP_FG},
        {L"REG_NB", &REG_NB},           {L"PASS_CD", &PASS_CD},
        {L"CUST_CD", &CUST_CD},         {L"SUBLANG", &SUBLANG},
        {L"FSTLANG", &FSTLANG},         {L"MOD_CNT", &MOD_CNT},
        {L"MOD_CNT_ENC", &MOD_CNT_ENC}, {L"KEY_LOCK_NB", &KEY_LOCK_NB},
        {L"KEY_LOCK_DT", &KEY_LOCK_DT}, {L"MOD_DT", &MOD_DT},
        {L"PATCH_VER_FG", &PATCH_VER_FG}, {L"CUST_NM", &CUST_NM},
    };
    for (const auto& column : columns) {
        std::wstring value;
        // A column that cannot be read keeps the caller's value and writes a debug message naming
        // the column.
        if (m_recordset->GetFieldValue(column.first, value, L"")) *column.second = value;
        else ::OutputDebugStringW((std::wstring(column.first) + L" 필드에 정보를 얻을 수 없다.").c_str());
    }
    int check = 0;
    // CVT_CHK is read as a number, separately from the text columns.
    if (m_recordset->GetFieldValue(L"CVT_CHK", check)) CVT_CHK = check;
    else ::OutputDebugStringW(L"CVT_CHK 필드에 정보를 얻을 수 없다.");
    m_recordset->Close();
    return true;
}

bool CUpdateDBAccessor::IsCHSMultiLang() {
    if (!Run(L"SELECT CON_CD FROM SDBCFG")) return false;
    std::wstring code;
    bool read = m_recordset->IsOpen() && !m_recordset->IsEof() && m_recordset->GetFieldValue(L"CON_CD", code, L"");
    m_recordset->Close();
    // Any failure (the statement, no row, or an unreadable column) gives false. The compare
    // ignores case, so "chs" also matches.
    return read && _wcsicmp(code.c_str(), L"CHS") == 0;
}

// ---- database backup ----

std::wstring CUpdateDBAccessor::GetBackFileName(const std::wstring& database) {
    static const wchar_t kOperation[] = L"GetBackFileName";
    try {
        // TM is the server's GETDATE in style 120 with '-', ' ' and ':' removed, which leaves 14
        // digits. The folder comes from the first SYSFILES file: a file "D:\Data\Sales.mdf" and
        // database "Sales" give "D:\Data\Sales(<14 digits>).bak".
        RunOrRaise(kOperation, L"SELECT FILENAME, (SELECT REPLACE(REPLACE(REPLACE(CONVERT(VARCHAR(50), GETDATE(), "
                               L"120), '-', ''), ' ', ''), ':', '')) AS TM FROM SYSFILES");
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, kBackupPathError);
        std::wstring file, stamp;
        ReadText(kOperation, L"FILENAME", file);
        ReadText(kOperation, L"TM", stamp);
        if (file.empty() || stamp.empty()) Raise(kOperation, kBackupPathError);
        std::wstring path = ExtractFolder(file);
        AppendBackslash(path);
        path += database + L"(" + stamp + L").bak";
        m_recordset->Close();
        return path;
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

void CUpdateDBAccessor::BackupDatabase(const std::wstring& database) {
    // The path is built from the server's clock. If building it raises, nothing is backed up.
    std::wstring path = GetBackFileName(database);
    try {
        RunOrRaise(L"BackupDatabase", L"BACKUP DATABASE " + SqlName(database) + L" TO DISK = " + SqlUnicodeLiteral(path));
        m_recordset->Close();
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
}

bool CUpdateDBAccessor::IsEnableBackupDatabase(const std::wstring& database, int intervalMinutes) {
    static const wchar_t kOperation[] = L"IsEnableBackupDatabase";
    std::wstring folder = ExtractFolder(GetBackFileName(database));
    AppendBackslash(folder);
    try {
        // The stamp's whole date part (yyyymmdd) must be a date: its first six
        // digits alone read as yymmdd, which no stamp from 2013 on passes.
        const std::wstring name = L"A.PHYSICAL_DEVICE_NAME";
        const std::wstring open = L"ISNULL(CHARINDEX('(', " + name + L"), 0)";
        const std::wstring close = L"ISNULL(CHARINDEX(')', " + name + L"), 0)";
        // The server may work out the SUBSTRING before the LIKE has filtered the
        // row, and a negative length fails the whole statement: a name without
        // "(...)" in that order gets length 0.
        const std::wstring length =
            L"CASE WHEN " + close + L" > " + open + L" THEN " + close + L" - " + open + L" - 1 ELSE 0 END";
        // Picks the highest matching name. Every candidate shares the same prefix and fixed-width
        // digits, so the highest name carries the latest stamp. When no earlier backup is found, a
        // backup is allowed and nothing is pruned.
        RunOrRaise(kOperation, L"SELECT TOP 1 " + name + L" AS FN FROM MSDB.DBO.BACKUPMEDIAFAMILY A INNER JOIN "
                               L"MSDB.DBO.BACKUPMEDIASET B ON A.MEDIA_SET_ID = B.MEDIA_SET_ID WHERE " + name +
                               L" LIKE " + SqlUnicodeLiteral(L"%" + SqlLikeEscape(folder + database) + L"(%)%") +
                               L" AND ISDATE(SUBSTRING(SUBSTRING(" + name + L", " + open + L" + 1, " + length +
                               L"), 0, 9)) = 1 ORDER BY " + name + L" DESC");
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) {
            m_recordset->Close();
            return true;
        }
        std::wstring last;
        ReadText(kOperation, L"FN", last);
        m_recordset->Close();
        last = GetFileNameFromPath(last);
        // The expected shape is database + "(" + 14 digits + ")" + ".bak", which is
        // database.size() + 20 characters; "Sales" gives 25. Any other shape allows a backup
        // without pruning.
        if (last.size() != database.size() + 20) return true;
        if (last.find(L'(') == std::wstring::npos || last.find(L')') == std::wstring::npos) return true;
        // When the interval has not yet passed, the result is false and no pruning happens.
        if (!IsBackupIntervalElapsed(last, database, intervalMinutes)) return false;
    } catch (const CADOException&) {
        m_recordset->Close();
        throw;
    }
    // Reached only when a backup is due. The pruning sits outside the try because
    // DeleteOldBackupFiles catches everything itself.
    DeleteOldBackupFiles(5, database);
    return true;
}

bool CUpdateDBAccessor::IsBackupIntervalElapsed(const std::wstring& lastFileName, const std::wstring& database,
                                                int interval) {
    // The current time comes from a fresh server-built name, and the stamp of each name starts
    // right after the database name and "(". A raise here passes through the caller's catch.
    std::wstring now = GetFileNameFromPath(GetBackFileName(database));
    ::OutputDebugStringW((L"IsBackupIntervalElapsed: last " + lastFileName + L", now " + now).c_str());
    ULONGLONG last = 0, current = 0;
    if (!StampToFileTime(lastFileName.substr(database.size() + 1, 14), last) ||
        !StampToFileTime(now.substr(database.size() + 1, 14), current))
        return true;  // a stamp that is no time: take a backup
    // Ticks become seconds (10^7 per second) and then whole minutes. A last stamp of 09:30:00 and
    // a current one of 10:15:00 on the same day give 45: false for interval 60, true for 30. A
    // last stamp in the future gives a negative count and false.
    long long elapsed = (static_cast<long long>(current) - static_cast<long long>(last)) / 10000000LL / 60;
    return elapsed > static_cast<long long>(interval);
}

int CUpdateDBAccessor::ReadConfiguration(const wchar_t* option) {
    // -1 marks "not read" on every failure, including an unknown option, and SetConfigureCmdShell
    // relies on that marker.
    if (!Run(std::wstring(L"sp_configure '") + option + L"'")) return -1;
    int value = -1;
    if (!m_recordset->IsOpen() || m_recordset->IsEof() || !m_recordset->GetFieldValue(L"config_value", value))
        value = -1;
    m_recordset->Close();
    return value;
}

// Must be called with true and then with false. The true call records both settings before turning
// them on; the false call uses those records to restore them.
void CUpdateDBAccessor::SetConfigureCmdShell(bool enable) {
    try {
        if (enable) {
            m_savedAdvancedOptions = ReadConfiguration(L"show advanced options");
            // Throwing 0 skips the remaining steps once one fails; the catch-all below swallows
            // it.
            if (!Run(L"sp_configure 'show advanced options', 1") || !Run(L"RECONFIGURE")) throw 0;
            m_savedCmdShell = ReadConfiguration(L"xp_cmdshell");
            if (!Run(L"sp_configure 'xp_cmdshell', 1") || !Run(L"RECONFIGURE")) throw 0;
        } else {
            // Back to what was found: the shell off unless it was on, the advanced
            // options hidden again when they were hidden. A server without the
            // option 'xp_cmdshell' still gets its advanced options back.
            int shell = m_savedCmdShell == 1 ? 1 : 0;
            if (Run(L"sp_configure 'xp_cmdshell', " + std::to_wstring(shell))) Run(L"RECONFIGURE");
            if (m_savedAdvancedOptions == 0 && Run(L"sp_configure 'show advanced options', 0")) Run(L"RECONFIGURE");
            // Clears the saved values so a later call cannot restore stale ones.
            m_savedAdvancedOptions = m_savedCmdShell = -1;
        }
    } catch (...) {
    }
    m_recordset->Close();
}

void CUpdateDBAccessor::DeleteOldBackupFiles(int keep, const std::wstring& database) {
    static const wchar_t kOperation[] = L"DeleteOldBackupFiles";
    // The shell is turned on first and turned back off on every path at the end.
    SetConfigureCmdShell(true);
    try {
        RunOrRaise(kOperation, L"SELECT TOP 1 FILENAME FROM SYSFILES");
        if (!m_recordset->IsOpen() || m_recordset->IsEof()) Raise(kOperation, kBackupPathError);
        std::wstring file;
        ReadText(kOperation, L"FILENAME", file);
        std::wstring folder = ExtractFolder(file);
        // A folder or database name containing a quote or a percent sign skips the listing, so
        // nothing is deleted; cleanup still runs.
        if (SafeForShell(folder) && SafeForShell(database)) {
            // Literal doubles the single quotes of the command inside the statement.
            RunOrRaise(kOperation, L"CREATE TABLE #TT (TT VARCHAR(256))\r\nINSERT #TT EXEC master..xp_cmdshell " +
                                       SqlUnicodeLiteral(L"dir /b /od \"" + folder + L"\\" + database + L"*.bak\""));
            // Only this database's own backups: exactly <database>(14 digits).bak,
            // the oldest first by the stamp in the name.
            std::wstring digits;
            for (int i = 0; i < 14; ++i) digits += L"[0-9]";
            // RIGHT(TT, 19) is the 14 digits plus ").bak", so names sort by stamp whatever order
            // the listing gave. Names such as "Sales(123).bak" or "Sales_old(…).bak" do not match.
            RunOrRaise(kOperation, L"SELECT TT AS NAME FROM #TT WHERE TT LIKE " +
                                       SqlUnicodeLiteral(SqlLikeEscape(database) + L"(" + digits + L").bak") +
                                       L" ORDER BY RIGHT(TT, 19)");
            std::vector<std::wstring> oldest;
            long count = m_recordset->IsOpen() ? m_recordset->GetRecordCount() : 0;
            // Reads the current row, then moves on. With 8 matching files and keep 5, the 3 oldest
            // are collected; with 4 files the loop does not run.
            for (long i = 0; i < count - keep; ++i, m_recordset->MoveNext()) {
                std::wstring name;
                ReadText(kOperation, L"NAME", name);
                oldest.push_back(name);
            }
            for (const std::wstring& name : oldest) {
                // Each name is checked again before it goes into the delete command.
                if (!SafeForShell(name)) continue;
                // A deletion that fails is ignored and the rest still run.
                Run(L"EXEC master..xp_cmdshell " + SqlUnicodeLiteral(L"del \"" + folder + L"\\" + name + L"\""));
            }
        }
    } catch (...) {
    }
    // Dropped on every path. The result is ignored when the table was never created.
    Run(L"DROP TABLE #TT");
    m_recordset->Close();
    SetConfigureCmdShell(false);
}
