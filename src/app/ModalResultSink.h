#pragma once
// How a modal message box shown by the login window reports the button that closed it.
#include <cstdint>

namespace postern {

class ModalResultSink {
public:
    virtual void OnModalResult(int32_t resultId, int32_t button) = 0;

protected:
    ~ModalResultSink() = default;
};

} // namespace postern
