#pragma once
// The host program's callback interface. The host derives from HostSink, overrides the operations
// it wants and hands the object to SetHostSink. The library calls it on the user-interface thread.
// Inside any of its operations the host may close the login window, release the controller or stop
// the library (docs/host.md); the window then calls the host no more.
//
// The table has twenty operations in a fixed order; slot numbers count from 0 in declaration order
// and never change. The library calls slots 15, 17, 18 and 19; the others are reserved so that the
// numbering stays put, and have empty bodies.
#include <cstdint>

namespace postern {

class HostSink {
public:
    virtual void Reserved00() {}
    virtual void Reserved01() {}
    virtual void Reserved02() {}
    virtual void Reserved03() {}
    virtual void Reserved04() {}
    virtual void Reserved05() {}
    virtual void Reserved06() {}
    virtual void Reserved07() {}
    virtual void Reserved08() {}
    virtual void Reserved09() {}
    virtual void Reserved10() {}
    virtual void Reserved11() {}
    virtual void Reserved12() {}
    virtual void Reserved13() {}
    virtual void Reserved14() {}
    // Slot 15: a login succeeded; the server's account text (code page), valid during the call.
    virtual void OnAccountText(const char* text) = 0;
    virtual void Reserved16() {}
    // Slot 17: the account answer of a first-phase session: the server's value and text.
    virtual void OnAccountResult(std::int32_t value, const char* text) = 0;
    // Slot 18: the result of a second-phase request (SecondPhaseRequestMessage): its request mode,
    // the server's value and text.
    virtual void OnSecondPhaseResult(std::int32_t requestMode, std::int32_t value, const char* text) = 0;
    // Slot 19: the machine string sent with a login (plain, as the server will see it deciphered).
    virtual void OnMachineString(const char* text) = 0;

protected:
    // The library never deletes a sink; the host owns it and must keep it alive until it calls
    // SetHostSink(nullptr) or StopLibrary.
    ~HostSink() = default;
};

} // namespace postern
