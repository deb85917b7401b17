#pragma once
#include <windows.h>
#include <sql.h>

#include <memory>
#include <string>

#include "base/db/OdbcDiagnostics.h"
#include "base/db/ScopedOdbcHandle.h"

namespace bcl { namespace database { namespace access { namespace ado {

// One ODBC connection (environment and connection handles), shared by a
// CADODataBase and the recordsets made on it; it lives as long as the last
// of them. No lock: one thread at a time, any thread.
class CADOConnection {
public:
    CADOConnection();
    ~CADOConnection();
    CADOConnection(const CADOConnection&) = delete;
    CADOConnection& operator=(const CADOConnection&) = delete;

    // False when the driver manager gave no handles.
    bool IsValid() const { return m_dbc.IsValid(); }
    // Connects with a full ODBC connection string (credentials included);
    // `secret` is masked in the error texts.
    bool Connect(const std::wstring& odbc, long loginTimeout, const std::wstring& secret, ADO_ERROR& error);
    void Disconnect();
    bool IsConnected() const { return m_connected; }
    SQLHDBC GetHandle() const { return m_dbc.Get(); }

private:
    CScopedOdbcEnvironment m_env;
    CScopedOdbcConnection m_dbc;  // freed before the environment
    bool m_connected = false;
};

typedef std::shared_ptr<CADOConnection> CADOConnectionPtr;

}}}}  // namespace bcl::database::access::ado
