#pragma once
// An "http://host[:port]/path?query" address, split for the HTTP client.
#include <string>

class CHttpUrl {
public:
    CHttpUrl() = default;

    // Parses an absolute http URL (no user info; the fragment is dropped; an
    // empty path becomes "/"). False for anything else, "https" included.
    static bool Parse(const std::wstring& url, CHttpUrl* result);
    static bool Parse(const std::string& url, CHttpUrl* result);

    // The target of a "Location" header seen at this URL: absolute, scheme-relative
    // ("//host/path"), absolute-path or relative. False when it is not http.
    bool Resolve(const std::string& location, CHttpUrl* result) const;

    // Host name or address as written (an IPv6 literal without its brackets).
    const std::string& Host() const { return m_host; }
    unsigned short Port() const { return m_port; }
    // Path with the query, always starting with "/".
    const std::string& Path() const { return m_path; }
    // The host as a Host header names it: IPv6 literals bracketed, no port.
    std::string HostName() const;
    // "host" or "host:port" when the port is not 80 (IPv6 literals bracketed).
    std::string Authority() const;
    std::string ToString() const;

private:
    std::string m_host;
    unsigned short m_port = 80;
    std::string m_path = "/";
};
