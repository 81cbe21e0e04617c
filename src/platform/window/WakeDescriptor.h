#pragma once
// A wake-up descriptor: an event counter a thread can wait on in poll() together with the descriptors
// of a display, so that a message posted from any thread wakes a thread that waits for display events.
namespace postern::platform {

class WakeDescriptor {
public:
    WakeDescriptor();
    ~WakeDescriptor();
    WakeDescriptor(const WakeDescriptor&) = delete;
    WakeDescriptor& operator=(const WakeDescriptor&) = delete;

    // Readable (POLLIN) while signalled; -1 when the system gave none, and then Wait only sleeps.
    int Fd() const { return fd_; }
    // Any thread; signals stay until Clear, so a signal given before the wait is not lost.
    void Signal() const;
    void Clear() const;
    // Until signalled or timeoutMs has passed (negative: no limit). True when signalled.
    bool Wait(int timeoutMs) const;

private:
    int fd_;
};

} // namespace postern::platform
