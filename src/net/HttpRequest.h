#pragma once
// One HTTP GET, run on a worker thread of its own and reported back through the HttpManager's hidden
// window to the thread that started it.
#include <cstdint>
#include <string>

namespace postern {

class HttpListener;

// How long a transfer may wait. A server that never accepts, or that stops sending, would otherwise
// keep the worker and its request busy for good (and every later download of the request refused).
// Either limit ends the transfer with libcurl's time-out code, which reaches the listener as
// TimedOut (or EmptyReply when no body byte arrived).
struct HttpTimeouts {
    // Seconds allowed for the connection (name lookup included).
    long connectSeconds = 20;
    // The transfer ends once fewer than lowSpeedBytes per second arrive for lowSpeedSeconds.
    long lowSpeedSeconds = 30;
    long lowSpeedBytes = 1;
};

// Process-wide; each transfer takes the values current when it starts.
void SetHttpTimeouts(const HttpTimeouts& timeouts);
HttpTimeouts GetHttpTimeouts();

class HttpRequest {
public:
    static constexpr uint32_t FirstAllocation = 10240;
    static constexpr uint32_t GrowthStep = 10240;
    static constexpr uint32_t CapacityLimit = 102400000;

    HttpRequest() = default;
    // The owner must not delete a busy request: its worker writes into it.
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // Hands the transfer to a worker thread. False (and nothing happens) for a null listener, an empty
    // URL, a request already busy, or when the manager's window cannot be created.
    bool Start(const std::string& url, HttpListener* listener);
    // The blocking transfer; the libcurl result code.
    int Perform();
    bool AppendData(const void* data, uint32_t length);
    // False when no body bytes have arrived.
    bool GetBody(std::string& out) const;

    bool IsBusy() const { return busy; }
    const std::string& Url() const { return url; }
    uint32_t Capacity() const { return capacity; }
    uint32_t Size() const { return size; }

private:
    friend class HttpManager;
    void ClearBuffer();

    bool busy = false;
    std::string url;
    HttpTimeouts timeouts = GetHttpTimeouts();
    uint8_t* buffer = nullptr;
    uint32_t capacity = 0; // the size the growth rules have granted
    uint32_t size = 0;
    uint32_t reserved = 0; // memory behind buffer, at least capacity
};

// The worker's mapping of a libcurl result code to an HttpStatus.
int HttpStatusFromCurlCode(int curlCode);

} // namespace postern
