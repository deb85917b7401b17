/* SQLite extension loaded by the test databases (LoadExt= of the SQLite3 ODBC
 * driver): the few SQL Server functions that the system's statements use, so
 * that they run unchanged. Built with the host compiler. */
#include <sqlite3ext.h>
SQLITE_EXTENSION_INIT1

#include <time.h>

/* GETDATE(): the local date and time as SQL Server's datetime text. */
static void GetDate(sqlite3_context* context, int argc, sqlite3_value** argv) {
    (void)argc;
    (void)argv;
    time_t now = time(NULL);
    struct tm local;
    char text[32];
    localtime_r(&now, &local);
    strftime(text, sizeof(text), "%Y-%m-%d %H:%M:%S", &local);
    sqlite3_result_text(context, text, -1, SQLITE_TRANSIENT);
}

#ifdef _WIN32
__declspec(dllexport)
#endif
int sqlite3_extension_init(sqlite3* db, char** error, const sqlite3_api_routines* api) {
    (void)error;
    SQLITE_EXTENSION_INIT2(api);
    return sqlite3_create_function(db, "GETDATE", 0, SQLITE_UTF8, NULL, GetDate, NULL, NULL);
}
