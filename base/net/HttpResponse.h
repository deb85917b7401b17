#pragma once
// The final HTTP response that CHttpClient received (interim 1xx answers skipped,
// redirections followed).
#include <string>
#include <utility>
#include <vector>

class CHttpResponse {
public:
    using Header = std::pair<std::string, std::string>;

    // First value of a header, the name compared without case; empty when absent.
    std::string GetHeader(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
    void Clear();

    // 0 until a status line was read.
    int status = 0;
    std::string reason;
    std::vector<Header> headers;
    // The decoded body (chunked coding removed).
    std::string body;
};
