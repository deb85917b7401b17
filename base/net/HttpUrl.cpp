/*
 * Parses plain http URLs into host, port and path, resolves a redirection Location against one,
 * and writes them back as text. Parse checks the scheme, drops the fragment, splits the authority
 * from the path and validates host and port. Resolve either parses an absolute target or edits a
 * copy of this URL's path. HostName, Authority and ToString rebuild the text.
 */
#include "base/net/HttpUrl.h"

#include <cctype>

#include "base/core/StringConvert.h"

namespace {

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithNoCase(const std::string& text, const char* prefix) {
    for (size_t i = 0; prefix[i]; ++i) {
        if (i >= text.size()) return false;
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Any space, control character or DEL gives true; bytes from 0x80 up pass.
bool HasUnsafeCharacter(const std::string& text) {
    for (unsigned char c : text) {
        if (c <= 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

bool CHttpUrl::Parse(const std::wstring& url, CHttpUrl* result) { return Parse(ToUtf8(url), result); }

bool CHttpUrl::Parse(const std::string& url, CHttpUrl* result) {
    if (!result || !StartsWithNoCase(url, "http://")) return false;
    std::string rest = url.substr(7);
    const size_t hash = rest.find('#');
    if (hash != std::string::npos) rest.erase(hash);
    if (HasUnsafeCharacter(rest)) return false;
    const size_t pathStart = rest.find_first_of("/?");
    std::string authority = rest.substr(0, pathStart);
    std::string path = pathStart == std::string::npos ? "/" : rest.substr(pathStart);
    if (path[0] == '?') path.insert(0, "/");
    if (authority.empty() || authority.find('@') != std::string::npos) return false;

    CHttpUrl parsed;
    std::string portText;
    if (authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos || close == 1) return false;
        // Stored without brackets; HostName adds them back for a host with a colon.
        parsed.m_host = authority.substr(1, close - 1);
        const std::string tail = authority.substr(close + 1);
        if (!tail.empty()) {
            if (tail[0] != ':') return false;
            portText = tail.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        const size_t colon = authority.find(':');
        parsed.m_host = authority.substr(0, colon);
        if (colon != std::string::npos) {
            portText = authority.substr(colon + 1);
            if (portText.empty()) return false;
        }
        if (parsed.m_host.empty()) return false;
    }
    if (!portText.empty()) {
        // Five digits at most, so the value cannot overflow before the 1 to 65535 check.
        if (portText.size() > 5) return false;
        unsigned long port = 0;
        for (char c : portText) {
            if (c < '0' || c > '9') return false;
            port = port * 10 + static_cast<unsigned long>(c - '0');
        }
        if (port == 0 || port > 65535) return false;
        parsed.m_port = static_cast<unsigned short>(port);
    }
    parsed.m_path = path;
    *result = parsed;
    return true;
}

bool CHttpUrl::Resolve(const std::string& location, CHttpUrl* result) const {
    if (!result || location.empty() || HasUnsafeCharacter(location)) return false;
    // A scheme-relative "//host/path" is read as http.
    if (location.compare(0, 2, "//") == 0) return Parse("http:" + location, result);
    const size_t colon = location.find(':');
    const size_t slash = location.find('/');
    // A colon before any slash marks a scheme; Parse accepts only http.
    if (colon != std::string::npos && (slash == std::string::npos || colon < slash)) {
        return Parse(location, result);  // has a scheme: only http is taken
    }
    CHttpUrl resolved = *this;
    if (location[0] == '/') {
        resolved.m_path = location;
    } else if (location[0] == '?') {
        // A query alone keeps the path and replaces the query: "/a/b?x" with "?y" gives "/a/b?y".
        resolved.m_path = m_path.substr(0, m_path.find('?')) + location;
    } else {
        const std::string base = m_path.substr(0, m_path.find('?'));
        // A relative path replaces the last segment: "/a/b?x" with "c" gives "/a/c".
        resolved.m_path = base.substr(0, base.rfind('/') + 1) + location;
    }
    const size_t hash = resolved.m_path.find('#');
    if (hash != std::string::npos) resolved.m_path.erase(hash);
    *result = resolved;
    return true;
}

std::string CHttpUrl::HostName() const {
    return m_host.find(':') != std::string::npos ? "[" + m_host + "]" : m_host;
}

std::string CHttpUrl::Authority() const {
    // Port 80 is left out, so "h" and "h:80" give the same authority.
    return m_port != 80 ? HostName() + ":" + std::to_string(m_port) : HostName();
}

std::string CHttpUrl::ToString() const { return "http://" + Authority() + m_path; }
