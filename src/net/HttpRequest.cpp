/*
 * Runs one HTTP GET per request on a detached thread and stores the body in a growing malloc
 * buffer. Start checks its inputs, registers the listener with the HttpManager and launches
 * RunTransfer. RunTransfer calls Perform, and libcurl feeds the data through WriteCallback into
 * AppendData. The result is posted to the manager's window, whose thread reads it with GetBody.
 * Time-outs are process-wide values kept under a mutex, and each request copies them when it
 * starts.
 */
#include "net/HttpRequest.h"

#include "net/HttpListener.h"
#include "net/HttpManager.h"
#include "platform/window/Window.h"
#include "support/Logger.h"

#include <curl/curl.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace postern {

namespace {

// This lock guards currentTimeouts, which any thread may set or read.
std::mutex timeoutsLock;
HttpTimeouts currentTimeouts;

size_t WriteCallback(char* data, size_t elementSize, size_t count, void* user) {
    if (!user)
        return 0;
    size_t length = elementSize * count;
    // AppendData takes a 32-bit length, so a larger block is refused. Returning anything other
    // than length makes libcurl abort the transfer with a write error, which maps to OtherError.
    if (length > UINT32_MAX)
        return 0;
    return static_cast<HttpRequest*>(user)->AppendData(data, static_cast<uint32_t>(length)) ? length : 0;
}

// This runs on the worker thread. The request must stay alive until the posted message has been
// handled.
void RunTransfer(HttpRequest* request, platform::WindowHandle reportTo) {
    int status = HttpStatusFromCurlCode(request->Perform());
    // The message hands the request back to the thread that started it.
    platform::PostMessage(reportTo, HttpDoneMessage, reinterpret_cast<platform::WParam>(request), status);
}

} // namespace

void SetHttpTimeouts(const HttpTimeouts& timeouts) {
    std::lock_guard lock(timeoutsLock);
    currentTimeouts = timeouts;
}

HttpTimeouts GetHttpTimeouts() {
    std::lock_guard lock(timeoutsLock);
    return currentTimeouts;
}

const char* HttpStatusName(int status) {
    switch (status) {
    case HttpOk:
        return "Ok";
    case HttpTimedOut:
        return "TimedOut";
    case HttpHostNotFound:
        return "HostNotFound";
    case HttpConnectFailed:
        return "ConnectFailed";
    case HttpError:
        return "HttpError";
    case HttpEmptyReply:
        return "EmptyReply";
    case HttpOtherError:
        return "OtherError";
    default:
        return "Unknown";
    }
}

int HttpStatusFromCurlCode(int curlCode) {
    switch (curlCode) {
    case CURLE_OK:
        return HttpOk;
    case CURLE_OPERATION_TIMEDOUT:
        return HttpTimedOut;
    case CURLE_COULDNT_RESOLVE_HOST:
        return HttpHostNotFound;
    case CURLE_COULDNT_CONNECT:
        return HttpConnectFailed;
    case CURLE_HTTP_RETURNED_ERROR:
        return HttpError;
    default:
        return HttpOtherError;
    }
}

HttpRequest::~HttpRequest() {
    ClearBuffer();
}

void HttpRequest::ClearBuffer() {
    std::free(buffer);
    buffer = nullptr;
    capacity = 0;
    size = 0;
    reserved = 0;
}

bool HttpRequest::Start(const std::string& newUrl, HttpListener* listener) {
    // A busy request refuses a new start, so at most one worker uses each request at a time.
    if (!listener || newUrl.empty() || busy)
        return false;
    // Without the manager's window the worker could never report: refuse before anything changes.
    HttpManager* manager = HttpManager::Instance();
    if (!manager) {
        LogMessage(Trace, "HTTP request for %s refused: no window to report to", newUrl.c_str());
        return false;
    }
    busy = true;
    ClearBuffer();
    url = newUrl;
    // The copy made here is what Perform reads on the worker, so a later SetHttpTimeouts does not
    // change a transfer that is already running.
    timeouts = GetHttpTimeouts();
    // The listener is registered before the thread exists, so the worker's message always finds
    // its entry.
    manager->Register(this, listener);
    try {
        // The thread is detached and nothing joins it; the request itself carries the transfer
        // state.
        std::thread(RunTransfer, this, manager->Window()).detach();
    } catch (const std::system_error& e) {
        // No worker will ever report, so nothing may stay waiting for one.
        busy = false;
        LogMessage(Trace, "HTTP worker thread for %s not started: %s", url.c_str(), e.what());
        return false;
    }
    return true;
}

int HttpRequest::Perform() {
    CURL* curl = curl_easy_init();
    if (curl) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, WriteCallback);
        // For example, the defaults end a transfer after 20 seconds of connecting, or after 30
        // seconds in which less than 1 byte per second arrives.
        curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, timeouts.connectSeconds);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, timeouts.lowSpeedBytes);
        curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, timeouts.lowSpeedSeconds);
        // Time-outs from a worker thread must not raise SIGALRM in the host's process.
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    }
    int result = curl_easy_perform(curl);
    curl_easy_cleanup(curl);
    return result;
}

// Returns false for empty or null data, and when the limits or the allocator refuse; the write
// callback then stops the transfer.
bool HttpRequest::AppendData(const void* data, uint32_t length) {
    if (!data || length == 0)
        return false;
    if (!buffer) {
        buffer = static_cast<uint8_t*>(std::malloc(FirstAllocation));
        if (!buffer)
            return false;
        capacity = FirstAllocation;
        reserved = FirstAllocation;
        size = 0;
    }
    // For example, with size and capacity at 10240 and reserved at 10240, a 5000-byte block gives
    // a growth of 5000, raised to 10240. needed is then 20480, which exceeds reserved, so more is
    // max(20480, min(20480, limit)) = 20480. The next block makes needed 30720, and reserved
    // doubles to 40960. The block after that fits without calling realloc.
    if (static_cast<uint64_t>(size) + length > capacity) {
        uint64_t growth = static_cast<uint64_t>(size) + length - capacity;
        if (growth < GrowthStep)
            growth = GrowthStep;
        // The limit is checked against one GrowthStep past the current capacity, so growth stops
        // once capacity comes within a step of CapacityLimit.
        if (static_cast<uint64_t>(capacity) + GrowthStep > CapacityLimit)
            return false;
        if (static_cast<uint64_t>(capacity) + growth > UINT32_MAX)
            return false;
        uint64_t needed = capacity + growth;
        if (needed > reserved) {
            // The capacity grows by the rules above, one chunk at a time; the memory behind it grows
            // geometrically, so a large body is not copied (or remapped) once per chunk.
            uint64_t more =
                std::max<uint64_t>(needed, std::min<uint64_t>(uint64_t{reserved} * 2, CapacityLimit));
            auto* grown = static_cast<uint8_t*>(std::realloc(buffer, more));
            if (!grown)
                return false;
            buffer = grown;
            reserved = static_cast<uint32_t>(more);
        }
        // capacity only ever grows by needed, while reserved may run ahead of it; reserved >=
        // capacity always holds.
        capacity = static_cast<uint32_t>(needed);
    }
    std::memcpy(buffer + size, data, length);
    size += length;
    return true;
}

// The copy stops at size, so the reserved but unused bytes never reach the listener.
bool HttpRequest::GetBody(std::string& out) const {
    if (!buffer || size == 0)
        return false;
    out.assign(reinterpret_cast<const char*>(buffer), size);
    return true;
}

} // namespace postern
