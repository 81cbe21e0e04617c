/*
 * Routes the results of worker threads back to the thread that owns the manager. Instance creates
 * the singleton together with a hidden window whose property points back to it. A worker posts
 * HttpDoneMessage to that window, and the window procedure calls OnTransferDone. OnTransferDone
 * looks the request up in the listener map, fills in the body and calls the listener.
 * HttpListener's destructor removes its entries from the map, so a result for a destroyed listener
 * finds nothing and is dropped.
 */
#include "net/HttpManager.h"

#include "net/HttpListener.h"
#include "net/HttpRequest.h"
#include "platform/window/Window.h"
#include "support/Logger.h"

#include <curl/curl.h>

namespace postern {

namespace {

constexpr const char* HiddenWindowClass = "PosternHttpManagerWindow";
constexpr const char* ManagerProperty = "PosternHttpManager";

HttpManager* instance = nullptr;

platform::LResult HiddenWindowProc(platform::WindowHandle window, unsigned message, platform::WParam wParam,
                                   platform::LParam lParam) {
    // The property is read for each message, so messages that arrive before SetProp is called see
    // a null manager and only go to the default procedure.
    auto* manager = static_cast<HttpManager*>(platform::GetProp(window, ManagerProperty));
    if (manager && message == HttpDoneMessage)
        manager->OnTransferDone(reinterpret_cast<HttpRequest*>(wParam), static_cast<int>(lParam));
    return platform::DefWindowProc(window, message, wParam, lParam);
}

} // namespace

// This only asks for the manager; if none exists yet, Instance may create one here.
HttpListener::~HttpListener() {
    if (HttpManager* manager = HttpManager::Instance())
        manager->UnregisterListener(this);
}

HttpManager* HttpManager::Instance() {
    if (instance)
        return instance;
    // The manager is published only once its window exists; on failure it is deleted, instance
    // stays null, and the next call tries again.
    auto* manager = new HttpManager;
    if (!manager->CreateHiddenWindow()) {
        delete manager;
        return nullptr;
    }
    instance = manager;
    return instance;
}

HttpManager::HttpManager() {
    curl_global_init(CURL_GLOBAL_ALL);
}

HttpManager::~HttpManager() {
    curl_global_cleanup();
    listeners.clear();
}

bool HttpManager::CreateHiddenWindow() {
    // A null module handle stands for the host program's executable, so the class is registered
    // once per process and reused by later managers.
    platform::ModuleHandle module = nullptr; // the host program's executable
    if (!platform::GetClassInfo(module, HiddenWindowClass, nullptr)) {
        platform::WindowClass wc;
        wc.proc = HiddenWindowProc;
        wc.windowExtra = 4;
        wc.instance = module;
        wc.className = HiddenWindowClass;
        platform::RegisterClass(wc);
    }
    window = platform::CreateWindowEx(0, HiddenWindowClass, "", platform::WS_POPUP, 0, 0, 0, 0,
                                      platform::WindowHandle::None, 0, module, nullptr);
    if (window == platform::WindowHandle::None) {
        LogMessage(Trace, "HTTP manager window could not be created");
        return false;
    }
    // This links the window to the manager so HiddenWindowProc can find it.
    platform::SetProp(window, ManagerProperty, this);
    return true;
}

void HttpManager::Register(HttpRequest* request, HttpListener* listener) {
    if (!request || !listener)
        return;
    // A second Register for the same request replaces its listener.
    listeners[request] = listener;
}

void HttpManager::UnregisterListener(HttpListener* listener) {
    for (auto it = listeners.begin(); it != listeners.end();) {
        if (it->second == listener)
            it = listeners.erase(it);
        else
            ++it;
    }
}

void HttpManager::OnTransferDone(HttpRequest* request, int status) {
    auto it = listeners.find(request);
    // If the request is unknown, for example because its listener was unregistered, the result is
    // dropped and the request stays busy.
    if (it == listeners.end() || !it->second)
        return;
    std::string body;
    // A transfer that delivered no body bytes is reported as EmptyReply, whatever status the
    // worker sent.
    if (!request->GetBody(body))
        status = HttpEmptyReply;
    // busy is cleared before the listener runs, so the listener may start the same request again.
    // The map entry stays in place until a later Register overwrites it.
    request->busy = false;
    it->second->OnHttpResult(request, status, body);
}

} // namespace postern
