#pragma once
// One HTTP/1.1 request as CHttpClient writes it: the request line from the method
// and the URL's path, then the headers exactly in this order, an empty line and the body.
#include <string>
#include <utility>
#include <vector>

class CHttpRequest {
public:
    using Header = std::pair<std::string, std::string>;

    std::string method = "GET";
    // Written as "name: value" in this order. Nothing is added: a body needs its own
    // "Content-Length". A "Host" header is rewritten when a redirection changes the host.
    std::vector<Header> headers;
    std::string body;
};
