/*
 * Stands in for the login window on both sides the plug-ins see. As LoginPluginHost it hands out
 * the parent window, web mode, account page address and named settings from public fields the test
 * fills in beforehand. As ModalResultSink it takes modal results, and it names itself as the
 * result sink, so results land in the same record. Each request a plug-in makes of the window is
 * appended to calls as a readable line, frames are kept as byte copies and results as id and
 * button pairs, for the test to compare afterwards.
 */
#pragma once
// The login window's side of the plug-ins, as the tests stand in for it: the host window and the
// settings the plug-ins read, and a record of what they asked of the window.
#include "app/LoginPlugins.h"
#include "app/ModalResultSink.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace postern::testing {

class RecordingPluginHost final : public LoginPluginHost, public ModalResultSink {
public:
    platform::WindowHandle PluginParent() override { return window; }
    ModalResultSink* ResultSink() override { return this; }
    int32_t WebMode() override { return webMode; }
    std::string AccountPageUrl() override { return accountPageUrl; }
    std::string NamedSetting(const char* name) override {
        auto found = settings.find(name);
        // An unknown name reads as an empty string, the same as a setting stored empty.
        return found != settings.end() ? found->second : "";
    }
    void StartLogin() override { calls.push_back("StartLogin"); }
    void ReturnToIdle() override { calls.push_back("ReturnToIdle"); }
    void LoginFromPage(const std::string& password) override { calls.push_back("LoginFromPage " + password); }
    int SendFrame(uint8_t* frame, size_t length) override {
        // The bytes are copied at once, so the plug-in may reuse its buffer; every send reports 1.
        frames.emplace_back(frame, frame + length);
        return 1;
    }
    int SendNamed(uint32_t value, const std::string& text) override {
        calls.push_back("SendNamed " + std::to_string(value) + " " + text);
        return 1;
    }
    void Disconnect() override { calls.push_back("Disconnect"); }
    void OnModalResult(int32_t resultId, int32_t button) override {
        results.emplace_back(resultId, button);
        // The result is recorded before onResult runs, so a callback that checks results already
        // sees it.
        if (onResult)
            onResult(resultId, button);
    }

    platform::WindowHandle window = platform::WindowHandle::None;
    int32_t webMode = 0;
    std::string accountPageUrl;
    std::map<std::string, std::string> settings;
    std::vector<std::string> calls;
    std::vector<std::vector<uint8_t>> frames;
    std::vector<std::pair<int32_t, int32_t>> results;
    std::function<void(int32_t, int32_t)> onResult;
};

} // namespace postern::testing
