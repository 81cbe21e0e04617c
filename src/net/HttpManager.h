#pragma once
// The process-wide owner of libcurl's global state, of the hidden window through which workers report,
// and of the map from each request to the listener that waits for it. Everything but the posting of
// results runs on the thread that first asked for the manager (the user-interface thread).
#include "platform/os/Types.h"

#include <map>

namespace postern {

class HttpListener;
class HttpRequest;

// Posted by a worker to the hidden window: wParam the request, lParam the HttpStatus.
constexpr unsigned HttpDoneMessage = 0x13A0;

class HttpManager {
public:
    // The singleton, created on first use; null when its window cannot be created (the next call
    // tries again).
    static HttpManager* Instance();

    void Register(HttpRequest* request, HttpListener* listener);
    void UnregisterListener(HttpListener* listener);
    void OnTransferDone(HttpRequest* request, int status);
    platform::WindowHandle Window() const { return window; }

    HttpManager(const HttpManager&) = delete;
    HttpManager& operator=(const HttpManager&) = delete;

private:
    HttpManager();
    ~HttpManager();
    bool CreateHiddenWindow();

    std::map<HttpRequest*, HttpListener*> listeners;
    platform::WindowHandle window = platform::WindowHandle::None;
};

} // namespace postern
