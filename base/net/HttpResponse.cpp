/*
 * Finds header fields by name without regard to ASCII case, in the order they were received, and
 * resets a response for reuse.
 */
#include "base/net/HttpResponse.h"

namespace {

// Folds only A to Z; names of different lengths never match.
bool EqualsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

}  // namespace

// The first matching field wins; later ones are never returned.
std::string CHttpResponse::GetHeader(const std::string& name) const {
    for (const Header& header : headers) {
        if (EqualsNoCase(header.first, name)) return header.second;
    }
    return {};
}

bool CHttpResponse::HasHeader(const std::string& name) const {
    for (const Header& header : headers) {
        if (EqualsNoCase(header.first, name)) return true;
    }
    return false;
}

void CHttpResponse::Clear() {
    status = 0;
    reason.clear();
    headers.clear();
    body.clear();
}
