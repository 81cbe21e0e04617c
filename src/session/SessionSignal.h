#pragma once
// A list of handlers called in order of connection. The list is locked while connecting,
// disconnecting and emitting; a handler may connect or disconnect on the emitting thread.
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
        std::lock_guard<std::recursive_mutex> hold(lock_);
        // A copy, so that a handler changing the list does not disturb this pass.
        auto handlers = handlers_;
        for (auto& entry : handlers)
            entry.second(args...);
    }

private:
    mutable std::recursive_mutex lock_;
    std::vector<std::pair<size_t, Handler>> handlers_;
    size_t lastId_ = 0;
};

} // namespace postern
