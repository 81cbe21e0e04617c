// A plug-in module for the loader's tests. It counts the calls it gets in a table the test reads
// through its own handle on the module. Built twice: complete, and without PluginCreate.
#include "app/PluginInterfaces.h"

namespace {

int counters[4]; // init, exit, create, release

class TestObject final : public postern::BrowserPlugin {
public:
    void Release() override {
        ++counters[3];
        delete this;
    }
    int32_t CreatePluginWindow(const char*, postern::platform::WindowHandle, int32_t, const char*) override {
        return 1;
    }
    uintptr_t Identity() override { return 7; }
    int32_t Place(int32_t, int32_t, int32_t, int32_t) override { return 1; }
    int32_t Show(int32_t) override { return 1; }
    int32_t OpenAddress(const char*, const char*, int32_t, int32_t, int32_t,
                        postern::PageEventListener*) override {
        return 1;
    }
    int32_t OfferMessage(const postern::platform::Msg*) override { return 0; }
    int32_t Enable(int32_t) override { return 1; }

private:
    ~TestObject() = default;
};

} // namespace

extern "C" {

__attribute__((visibility("default"))) int* PluginTestCounters() {
    return counters;
}

__attribute__((visibility("default"))) int32_t PluginInit() {
    ++counters[0];
    return 1;
}

__attribute__((visibility("default"))) void PluginExit() {
    ++counters[1];
}

#ifndef POSTERN_TEST_PLUGIN_WITHOUT_CREATE
__attribute__((visibility("default"))) postern::PluginObject* PluginCreate() {
    ++counters[2];
    return new TestObject();
}
#endif
}
