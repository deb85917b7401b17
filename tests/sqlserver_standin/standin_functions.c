/* SQLite extension of the SQL Server stand-in: the server functions and the
 * T-SQL LIKE that the translated statements call. Loaded after the test
 * extension, so its GETDATE (which honours a pinned server clock) wins.
 * Built with the host compiler. */
#include <sqlite3ext.h>
/* Declares the pointer to SQLite's routine table; every sqlite3_ call in this file goes through it
   once sqlite3_extension_init has filled it in. */
SQLITE_EXTENSION_INIT1

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

typedef struct {
    /* Fields of a calendar date and time of day; ParseStamp zeroes them all first, so any parts
       missing from the text read as zero. */
    int year, month, day, hour, minute, second;
} Stamp;

/* Month must be 1..12, since it indexes the table directly; February has 29 days in Gregorian leap
   years, so 2000 gives 29 but 1900 gives 28. */
static int DaysInMonth(int year, int month) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
    return days[month - 1];
}

/* Accepts only years 1753 to 9999 and days that exist in that month, so 2023-02-29 is rejected
   while 2024-02-29 passes. */
static int ValidDate(int year, int month, int day) {
    return year >= 1753 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
           day <= DaysInMonth(year, month);
}

/* Reads exactly count decimal digits with no sign or spaces and fails on any other byte; value is
   written only on success. */
static int Digits(const char* text, int count, int* value) {
    int v = 0;
    for (int i = 0; i < count; ++i) {
        if (!isdigit((unsigned char)text[i])) return 0;
        v = v * 10 + (text[i] - '0');
    }
    *value = v;
    return 1;
}

/* Reads the date forms SQL Server takes from text: "yyyy-mm-dd[ hh:mi[:ss[.fff]]]",
 * "yyyymmdd", "yymmdd" (years 00-49 are 20xx), and '' (1900-01-01). */
static int ParseStamp(const char* text, Stamp* out) {
    /* Zeroing here gives a date-only form a time of 00:00:00. */
    memset(out, 0, sizeof(*out));
    while (*text == ' ') ++text;
    size_t length = strlen(text);
    while (length > 0 && text[length - 1] == ' ') --length;
    /* Empty or all-space text is the server's zero date, 1900-01-01. */
    if (length == 0) {
        out->year = 1900;
        out->month = 1;
        out->day = 1;
        return 1;
    }
    int allDigits = 1;
    for (size_t i = 0; i < length; ++i)
        if (!isdigit((unsigned char)text[i])) allDigits = 0;
    /* Compact form "20240131": fixed digit positions, then the same range check as the dashed
       form. */
    if (allDigits && length == 8) {
        Digits(text, 4, &out->year);
        Digits(text + 4, 2, &out->month);
        Digits(text + 6, 2, &out->day);
        return ValidDate(out->year, out->month, out->day);
    }
    if (allDigits && length == 6) {
        int yy = 0;
        Digits(text, 2, &yy);
        /* Two-digit years pivot at 50: "250131" becomes 2025-01-31 and "990101" becomes
           1999-01-01. */
        out->year = yy < 50 ? 2000 + yy : 1900 + yy;
        Digits(text + 2, 2, &out->month);
        Digits(text + 4, 2, &out->day);
        return ValidDate(out->year, out->month, out->day);
    }
    /* The dashed form needs at least ten characters with '-' at offsets 4 and 7; anything else is
       not a date. */
    if (length < 10 || !Digits(text, 4, &out->year) || text[4] != '-' || !Digits(text + 5, 2, &out->month) ||
        text[7] != '-' || !Digits(text + 8, 2, &out->day))
        return 0;
    if (!ValidDate(out->year, out->month, out->day)) return 0;
    if (length == 10) return 1;
    /* After the date, a space or 'T' must come before "hh:mi"; lengths 11 to 15 are rejected. */
    if (length < 16 || (text[10] != ' ' && text[10] != 'T') || !Digits(text + 11, 2, &out->hour) ||
        text[13] != ':' || !Digits(text + 14, 2, &out->minute))
        return 0;
    /* Seconds are read only when the text reaches 19 characters; otherwise they stay zero, and any
       characters after the seconds are not examined. */
    if (length >= 19 && (text[16] != ':' || !Digits(text + 17, 2, &out->second))) return 0;
    return out->hour < 24 && out->minute < 60 && out->second < 60;
}

/* Counts days since 1970-01-01 by shifting the year to start in March so the leap day falls last;
   tracing 1970-01-01: y=1969, era=4, yoe=369, doy=306, doe=135080, and 4*146097+135080-719468
   gives 0. */
static long long DaysFromCivil(int y, int m, int d) {
    y -= m <= 2;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yoe = y - era * 400;
    long long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    long long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

/* GETDATE(): the server's local time, or the time pinned in msdb.standin_clock. */
static void GetDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    sqlite3* db = sqlite3_context_db_handle(context);
    sqlite3_stmt* statement = NULL;
    /* When msdb.standin_clock is absent or has no non-null row, the prepare or step fails and the
       code falls through to the real clock. */
    if (sqlite3_prepare_v2(db, "SELECT now FROM msdb.standin_clock WHERE now IS NOT NULL LIMIT 1", -1, &statement,
                           NULL) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        /* SQLITE_TRANSIENT makes SQLite copy the column text, which would be freed by the finalize
           that follows. */
        sqlite3_result_text(context, (const char*)sqlite3_column_text(statement, 0), -1, SQLITE_TRANSIENT);
        sqlite3_finalize(statement);
        return;
    }
    /* The statement is NULL if prepare failed; sqlite3_finalize accepts NULL as a no-op. */
    sqlite3_finalize(statement);
    time_t now = time(NULL);
    struct tm local;
    char text[32];
    /* Uses the host's local time, not UTC, formatted as style 120 text. */
    localtime_r(&now, &local);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

/* Maps SQL NULL (and out-of-memory) to an empty string so callers never get a null pointer;
   callers that must tell NULL from '' check the value's type first. */
static const char* Text(sqlite3_value* value) {
    const unsigned char* text = sqlite3_value_text(value);
    return text ? (const char*)text : "";
}

/* TSQL_DATEDIFF(unit, start, end): the number of unit boundaries crossed, as SQL Server counts. */
static void DateDiff(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    /* A NULL date on either side gives NULL instead of the zero date that '' would give. */
    if (sqlite3_value_type(argv[1]) == SQLITE_NULL || sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Stamp a, b;
    if (!ParseStamp(Text(argv[1]), &a) || !ParseStamp(Text(argv[2]), &b)) {
        sqlite3_result_error(context, "Conversion failed when converting date and/or time from character string.",
                             -1);
        return;
    }
    const char* unit = Text(argv[0]);
    /* Only whole calendar boundaries count: with unit day, "2024-01-01 23:59" to "2024-01-02
       00:01" gives 1, and end before start gives a negative count. */
    long long da = DaysFromCivil(a.year, a.month, a.day), db = DaysFromCivil(b.year, b.month, b.day);
    long long result;
    if (!sqlite3_stricmp(unit, "day") || !sqlite3_stricmp(unit, "dd") || !sqlite3_stricmp(unit, "d"))
        result = db - da;
    else if (!sqlite3_stricmp(unit, "hour") || !sqlite3_stricmp(unit, "hh"))
        result = (db * 24 + b.hour) - (da * 24 + a.hour);
    else if (!sqlite3_stricmp(unit, "minute") || !sqlite3_stricmp(unit, "mi") || !sqlite3_stricmp(unit, "n"))
        result = (db * 1440 + b.hour * 60 + b.minute) - (da * 1440 + a.hour * 60 + a.minute);
    else if (!sqlite3_stricmp(unit, "second") || !sqlite3_stricmp(unit, "ss") || !sqlite3_stricmp(unit, "s"))
        result = (db * 86400 + b.hour * 3600 + b.minute * 60 + b.second) -
                 (da * 86400 + a.hour * 3600 + a.minute * 60 + a.second);
    else {
        /* Only day, hour, minute and second units and their abbreviations are handled; any other
           unit fails the statement. */
        sqlite3_result_error(context, "DATEDIFF: unit not known to the stand-in", -1);
        return;
    }
    sqlite3_result_int64(context, result);
}

/* ISDATE(text): 1 when SQL Server reads the text as a date. */
static void IsDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    Stamp stamp;
    const char* text = Text(argv[0]);
    /* The explicit checks keep NULL and '' at 0 even though ParseStamp reads '' as 1900-01-01. */
    sqlite3_result_int(context, sqlite3_value_type(argv[0]) != SQLITE_NULL && *text && ParseStamp(text, &stamp));
}

/* TSQL_CONVERT(value, style): a date as text in the styles 120, 112, 23 and 108. */
static void Convert(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    Stamp s;
    if (!ParseStamp(Text(argv[0]), &s)) {
        /* Text that is not a date comes back unchanged instead of failing. */
        sqlite3_result_text(context, Text(argv[0]), -1, SQLITE_TRANSIENT);
        return;
    }
    char text[32];
    switch (sqlite3_value_int(argv[1])) {
        case 112: snprintf(text, sizeof(text), "%04d%02d%02d", s.year, s.month, s.day); break;
        case 23: snprintf(text, sizeof(text), "%04d-%02d-%02d", s.year, s.month, s.day); break;
        case 108: snprintf(text, sizeof(text), "%02d:%02d:%02d", s.hour, s.minute, s.second); break;
        case 120:
        /* Style 120 and any unlisted style both give "yyyy-mm-dd hh:mi:ss". */
        default:
            snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d", s.year, s.month, s.day, s.hour, s.minute,
                     s.second);
            break;
    }
    sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

/* CHARINDEX(needle, text): 1-based position, 0 when absent. */
static void CharIndex(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    /* Matching is case-sensitive and by bytes, and an empty needle is found at the start, giving
       1. */
    const char* found = strstr(Text(argv[1]), Text(argv[0]));
    sqlite3_result_int(context, found ? (int)(found - Text(argv[1])) + 1 : 0);
}

/* Byte offset of the character at 0-based index `chars` in UTF-8 text (the end when shorter). */
static int Utf8Offset(const char* text, int chars) {
    /* Each step skips one lead byte and then its 10xxxxxx continuation bytes, so "é" (two bytes)
       at index 0 is followed by offset 2. */
    int at = 0;
    while (text[at] && chars > 0) {
        ++at;
        while ((text[at] & 0xC0) == 0x80) ++at;
        --chars;
    }
    return at;
}

/* Counts every byte that is not a continuation byte, which is one per UTF-8 character. */
static int Utf8Length(const char* text) {
    int count = 0;
    for (; *text; ++text)
        if ((*text & 0xC0) != 0x80) ++count;
    return count;
}

/* Shared by LEFT, on a negative length, and SUBSTRING. */
static const char kInvalidLength[] = "Invalid length parameter passed to the LEFT or SUBSTRING function.";

/* LEFT and RIGHT count characters; a negative length fails as on the server. */
static void LeftRight(sqlite3_context* context, sqlite3_value** argv, int right) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const char* text = Text(argv[0]);
    int length = Utf8Length(text), count = sqlite3_value_int(argv[1]);
    /* Only LEFT fails on a negative length; RIGHT treats it as zero and returns ''. */
    if (count < 0) {
        if (!right) {
            sqlite3_result_error(context, kInvalidLength, -1);
            return;
        }
        count = 0;
    }
    if (count > length) count = length;
    /* RIGHT of "héllo" by 2: length 5, so the slice starts at character 3 and runs to the string's
       end. */
    int from = right ? Utf8Offset(text, length - count) : 0;
    int to = right ? (int)strlen(text) : Utf8Offset(text, count);
    sqlite3_result_text(context, text + from, to - from, SQLITE_TRANSIENT);
}
static void Left(sqlite3_context* c, int n, sqlite3_value** v) { (void)n; LeftRight(c, v, 0); }
static void Right(sqlite3_context* c, int n, sqlite3_value** v) { (void)n; LeftRight(c, v, 1); }

/* SUBSTRING(text, start, length): the characters at positions start .. start+length-1
 * that exist (a start below 1 shortens the result); a negative length fails. */
static void Substring(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL ||
        sqlite3_value_type(argv[2]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_int64 start = sqlite3_value_int64(argv[1]), length = sqlite3_value_int64(argv[2]);
    if (length < 0) {
        sqlite3_result_error(context, kInvalidLength, -1);
        return;
    }
    const char* text = Text(argv[0]);
    sqlite3_int64 total = Utf8Length(text);
    /* A start below 1 still consumes positions: SUBSTRING('abc', 0, 3) has first 1 and last 2 and
       returns "ab". */
    sqlite3_int64 first = start < 1 ? 1 : start, last = start + length - 1;
    if (last > total) last = total;
    /* Also catches a start past the end: SUBSTRING('abc', 4, 10) gives last 3 and first 4, so ''. */
    if (last < first) {
        sqlite3_result_text(context, "", 0, SQLITE_TRANSIENT);
        return;
    }
    int from = Utf8Offset(text, (int)(first - 1)), to = Utf8Offset(text, (int)last);
    sqlite3_result_text(context, text + from, to - from, SQLITE_TRANSIENT);
}

/* STANDIN_ALL(a, b, ...): the conjunction of a WHERE, every operand worked out for
 * every row (the server promises no order): 0 when one is false, NULL when one is
 * unknown, else 1. */
static void All(sqlite3_context* context, int argc, sqlite3_value** argv) {
    /* SQLite evaluates every argument before the call, so no operand is skipped on account of an
       earlier one. */
    int unknown = 0;
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            unknown = 1;
        } else if (sqlite3_value_double(argv[i]) == 0.0) {
            sqlite3_result_int(context, 0);
            return;
        }
    }
    if (unknown) sqlite3_result_null(context);
    else sqlite3_result_int(context, 1);
}

/* SERVERPROPERTY(name): the answers of an SQL Server 2000 SP4 Standard Edition. */
static void ServerProperty(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    const char* name = Text(argv[0]);
    const char* value = NULL;
    /* Names match case-insensitively; any other name gives NULL. */
    if (!sqlite3_stricmp(name, "productversion")) value = "8.00.2039";
    else if (!sqlite3_stricmp(name, "productlevel")) value = "SP4";
    else if (!sqlite3_stricmp(name, "edition")) value = "Standard Edition";
    /* The values are string literals, so SQLITE_STATIC lets SQLite keep the pointer without
       copying. */
    if (value) sqlite3_result_text(context, value, -1, SQLITE_STATIC);
    else sqlite3_result_null(context);
}

/* T-SQL LIKE: % and _, [abc], [a-z] and [^abc], case-insensitive (ASCII), no escape character. */
static int LikeMatch(const char* p, const char* s) {
    while (*p) {
        if (*p == '%') {
            while (*p == '%') ++p;
            if (!*p) return 1;
            /* Tries the rest of the pattern at every suffix of s, and after the loop at the empty
               suffix, so "a%" also matches "a". */
            for (; *s; ++s)
                if (LikeMatch(p, s)) return 1;
            return LikeMatch(p, s);
        }
        /* Every remaining pattern element except % needs a character, so an exhausted string fails
           here. */
        if (!*s) return 0;
        if (*p == '[') {
            const char* q = p + 1;
            int negate = 0, matched = 0;
            if (*q == '^') {
                negate = 1;
                ++q;
            }
            const char* start = q;
            /* A ']' right after '[' or '[^' is a member rather than the close, so "[]a]" matches
               ']' or 'a'. */
            while (*q && (*q != ']' || q == start)) {
                /* A range needs a character after '-' other than ']', so "[a-]" holds 'a' and '-'
                   as plain members. */
                if (q[1] == '-' && q[2] && q[2] != ']') {
                    if (tolower((unsigned char)*s) >= tolower((unsigned char)q[0]) &&
                        tolower((unsigned char)*s) <= tolower((unsigned char)q[2]))
                        matched = 1;
                    q += 3;
                } else {
                    if (tolower((unsigned char)*s) == tolower((unsigned char)*q)) matched = 1;
                    ++q;
                }
            }
            /* An unclosed bracket matches nothing, not even a literal '['. */
            if (*q != ']') return 0; /* unclosed: no match */
            /* With no '^' a member must match; with '^' none may. */
            if (matched == negate) return 0;
            p = q + 1;
            ++s;
            continue;
        }
        /* Comparison folds case only for bytes that tolower maps, so non-ASCII letters must match
           exactly. */
        if (*p != '_' && tolower((unsigned char)*p) != tolower((unsigned char)*s)) return 0;
        ++p;
        ++s;
    }
    return *s == 0;
}

/* Registered as "like" with two arguments, it replaces SQLite's LIKE operator, which passes the
   pattern first and the tested text second. */
static void Like(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL || sqlite3_value_type(argv[1]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int(context, LikeMatch(Text(argv[0]), Text(argv[1])));
}

/* STANDIN_ERROR(message): fails the statement with the message (the stand-in's own refusals). */
static void Error(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    /* The message is the argument text, or an empty message for NULL. */
    sqlite3_result_error(context, Text(argv[0]), -1);
}

#ifdef _WIN32
/* On Windows the entry point must be exported for SQLite's loader to find it. */
__declspec(dllexport)
#endif
int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    /* Must run before any other sqlite3_ call here, since it fills the routine table those calls
       go through. */
    SQLITE_EXTENSION_INIT2(api);
    /* An argument count of -1 registers a variadic function, which STANDIN_ALL needs. */
    static const struct {
        const char* name;
        int args;
        void (*function)(sqlite3_context*, int, sqlite3_value**);
    } functions[] = {
        {"GETDATE", 0, GetDate},       {"TSQL_DATEDIFF", 3, DateDiff}, {"ISDATE", 1, IsDate},
        {"TSQL_CONVERT", 2, Convert},  {"CHARINDEX", 2, CharIndex},    {"TSQL_LEFT", 2, Left},
        {"TSQL_RIGHT", 2, Right},      {"SERVERPROPERTY", 1, ServerProperty}, {"like", 2, Like},
        {"STANDIN_ERROR", 1, Error},   {"TSQL_SUBSTRING", 3, Substring}, {"STANDIN_ALL", -1, All},
    };
    for (size_t i = 0; i < sizeof(functions) / sizeof(functions[0]); ++i) {
        /* Registering a name again replaces the earlier function of the same name and argument
           count, which is how this GETDATE supersedes one loaded before it. */
        int rc = sqlite3_create_function(db, functions[i].name, functions[i].args, SQLITE_UTF8, NULL,
                                         functions[i].function, NULL, NULL);
        /* Stops at the first failure and returns its code; functions registered before it stay in
           place. */
        if (rc != SQLITE_OK) return rc;
    }
    return SQLITE_OK;
}
