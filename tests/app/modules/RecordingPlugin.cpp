// A plug-in module for the login window's tests: it writes every slot call into a log the test reads
// through its own handle on the module, and lets the test act as the user (press a message button,
// send a page event). Built once per kind (RECORDING_KIND: 0 browser, 1 notice, 2 message,
// 3 account, 4 waiting) under the real module names.
#include "app/ModalResultSink.h"
#include "app/PluginInterfaces.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

using namespace postern;

std::string log;
PageEventListener* listener = nullptr;
ModalResultSink* sink = nullptr;
int32_t resultId = 0;

void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Note(const char* format, ...) {
    char line[512];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof line, format, arguments);
    va_end(arguments);
    log += line;
    log += '\n';
}

#define COMMON_SLOTS                                                                                         \
    void Release() override {                                                                                \
        Note("release");                                                                                     \
        delete this;                                                                                         \
    }                                                                                                        \
    int32_t CreatePluginWindow(const char* name, platform::WindowHandle parent, int32_t, const char* base)   \
        override {                                                                                           \
        Note("create %s parent=%d base=%s", name, parent != platform::WindowHandle::None ? 1 : 0, base);     \
        return 1;                                                                                            \
    }                                                                                                        \
    uintptr_t Identity() override {                                                                          \
        return 0x100 + RECORDING_KIND;                                                                       \
    }                                                                                                        \
    int32_t Place(int32_t x, int32_t y, int32_t width, int32_t height) override {                            \
        Note("place %d %d %d %d", x, y, width, height);                                                      \
        return 1;                                                                                            \
    }                                                                                                        \
    int32_t Show(int32_t flag) override {                                                                    \
        Note("show %d", flag);                                                                               \
        return 1;                                                                                            \
    }

#if RECORDING_KIND == 0
class Recorder final : public BrowserPlugin {
public:
    COMMON_SLOTS
    int32_t OpenAddress(const char* name, const char* address, int32_t width, int32_t height, int32_t,
                        PageEventListener* owner) override {
        Note("open %s %s %d %d", name, address, width, height);
        listener = owner;
        return 1;
    }
    int32_t OfferMessage(const platform::Msg* message) override { return message->message == 0x100 ? 1 : 0; }
    int32_t Enable(int32_t flag) override {
        Note("enable %d", flag);
        return 1;
    }
#elif RECORDING_KIND == 1
class Recorder final : public NoticePlugin {
public:
    COMMON_SLOTS
    int32_t ShowNotice(const char* text, uint8_t flag1, uint8_t flag2, int32_t) override {
        Note("notice %s %d %d", text, flag1, flag2);
        return 1;
    }
    int32_t ReadAnswer(uint8_t* answer) override {
        Note("answer");
        std::memcpy(answer, "yes", 3);
        return 1;
    }
#elif RECORDING_KIND == 2
class Recorder final : public MessagePlugin {
public:
    COMMON_SLOTS
    int32_t Prepare(const char* text, int32_t buttons, ModalResultSink* to, int32_t id, int32_t) override {
        Note("prepare %s %#x %d", text, buttons, id);
        sink = to;
        resultId = id;
        return 1;
    }
#elif RECORDING_KIND == 3
class Recorder final : public AccountPlugin {
public:
    COMMON_SLOTS
    int32_t SetAccountRecord(const AccountRecord* record) override {
        Note("record %s", record->accountName);
        return 1;
    }
    int32_t SetMachineText(const char* text) override {
        Note("machine %s", text);
        return 1;
    }
    int32_t Accept() override {
        Note("accept");
        return 1;
    }
    int32_t Decline() override {
        Note("decline");
        return 1;
    }
#else
class Recorder final : public WaitingPlugin {
public:
    COMMON_SLOTS
    int32_t SetQueueText(const char* text) override {
        Note("queue %s", text);
        return 1;
    }
    int32_t Reset(int32_t flag) override {
        Note("reset %d", flag);
        return 1;
    }
    int32_t SetText(const char* text, uint32_t colour) override {
        Note("text %s %08x", text, colour);
        return 1;
    }
    int32_t Start() override {
        Note("start");
        return 1;
    }
#endif

private:
    ~Recorder() = default;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) const char* RecordingLog() {
    return log.c_str();
}

__attribute__((visibility("default"))) void RecordingClear() {
    log.clear();
}

// The user presses a button of the message window.
__attribute__((visibility("default"))) void RecordingPress(int32_t button) {
    if (sink == nullptr)
        return;
    sink->OnModalResult(resultId, button);
    // Back in the module's own code after the answer, as a real window's button is.
    Note("answered %d", button);
}

// A page of the pop-up browser sends an event.
__attribute__((visibility("default"))) void RecordingPageEvent(const char* page, const char* query) {
    if (listener != nullptr)
        listener->OnPageEvent(page, query);
}

__attribute__((visibility("default"))) int32_t PluginInit() {
    return 1;
}

__attribute__((visibility("default"))) void PluginExit() {}

__attribute__((visibility("default"))) postern::PluginObject* PluginCreate() {
    return new Recorder();
}
}
