#pragma once
// A loopback port that refuses connections for as long as the object lives: a socket bound to
// 127.0.0.1 on a port the system picks, never listening. Connecting to it is refused at once, and
// no other program can take the port meanwhile (unlike a port closed again after binding).
namespace testing_support {

// A TCP socket bound to 127.0.0.1 on a port the system picks (put into port), listening when asked;
// -1 (and port 0) when it cannot be had. The caller closes it.
int BindLoopbackSocket(bool listening, unsigned& port);

class RefusingPort {
public:
    RefusingPort();
    ~RefusingPort();
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    // 0 when no socket could be bound.
    unsigned Port() const { return port_; }

private:
    int fd_ = -1;
    unsigned port_ = 0;
};

} // namespace testing_support
