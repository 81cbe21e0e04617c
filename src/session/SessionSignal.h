#pragma once
// A list of handlers called in order of connection. The list is locked while connecting,
// disconnecting and taking the handlers to call; the handlers run without the lock, so that they may
// take locks of their own (and change the list) without an order between the two.
#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace postern {

template <typename... Args>
class SessionSignal {
public:
    using Handler = std::function<void(Args...)>;

    // Returns an id for Disconnect.
    size_t Connect(Handler handler) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        handlers_.emplace_back(++lastId_, std::move(handler));
        return lastId_;
    }

    void Disconnect(size_t id) {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        std::erase_if(handlers_, [id](const auto& entry) { return entry.first == id; });
    }

    void DisconnectAll() {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        handlers_.clear();
    }

    bool HasHandlers() const {
        std::lock_guard<std::recursive_mutex> hold(lock_);
        return !handlers_.empty();
    }

    void Emit(Args... args) {
        std::vector<std::pair<size_t, Handler>> handlers;
        {
            std::lock_guard<std::recursive_mutex> hold(lock_);
            handlers = handlers_;
        }
        for (auto& entry : handlers)
            entry.second(args...);
    }

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::pair<size_t, Handler>> handlers_;
    size_t lastId_ = 0;
};

} // namespace postern
