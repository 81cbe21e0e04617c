#pragma once
#include <string>

namespace postern {

class HttpRequest;

// Result codes of a transfer, as delivered to listeners.
enum HttpStatus : int {
    HttpOk = 0,
    HttpTimedOut = 1,
    HttpHostNotFound = 2,
    HttpConnectFailed = 3,
    HttpError = 4,
    HttpEmptyReply = 5,
    HttpOtherError = 6,
};

// The name of a status ("Ok", "EmptyReply", ...), "Unknown" for other values.
const char* HttpStatusName(int status);

// Learns the result of the requests it started, always on the thread that started them. Destroying a
// listener drops every result still on its way to it.
class HttpListener {
public:
    virtual ~HttpListener();
    virtual void OnHttpResult(HttpRequest* request, int status, const std::string& body) = 0;
};

} // namespace postern
