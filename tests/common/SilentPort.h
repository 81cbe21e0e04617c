#pragma once
// A loopback server that takes connections and never says a word: a socket listening on 127.0.0.1 on
// a port the system picks, whose connections the kernel completes and nobody accepts. Close() drops
// the listener, which resets every connection still waiting on it.
namespace testing_support {

class SilentPort {
public:
    SilentPort();
    ~SilentPort();
    SilentPort(const SilentPort&) = delete;
    SilentPort& operator=(const SilentPort&) = delete;

    // 0 when no socket could be bound.
    unsigned Port() const { return port_; }
    void Close();

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

} // namespace testing_support
