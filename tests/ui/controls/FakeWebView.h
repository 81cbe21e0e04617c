/*
 * Each FakeWebView adds itself to a vector that the ScopedFakeViews which made it owns, and takes
 * itself out when destroyed. That vector therefore lists exactly the views still alive, in the
 * order they were made. The scope has to outlive every view it made, because each view keeps a
 * pointer to that vector. WriteHtml succeeds only once LoadHtml has set hasDocument, and
 * OpenBlankDocument does not set it.
 */
#pragma once
// A scriptable web view: it writes every call into a log ("navigate http://a/"), answers content size
// and options from fields, and lets a test raise each event as the real view would. A ScopedFakeViews
// installs it as the process's way of making views while it lives.
#include "ui/controls/WebView.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace postern::testing {

class FakeWebView : public WebView {
public:
    FakeWebView(platform::WindowHandle parent, WebViewEvents* events, std::vector<FakeWebView*>* live)
        : parent(parent), events(events), live_(live) {
        live_->push_back(this);
    }
    // Erasing by pointer keeps live free of destroyed views, so last() never returns one.
    ~FakeWebView() override { live_->erase(std::find(live_->begin(), live_->end(), this)); }

    void SetBounds(int x, int y, int w, int h) override {
        Log("bounds " + std::to_string(x) + "," + std::to_string(y) + " " + std::to_string(w) + "x" +
            std::to_string(h));
    }
    bool Navigate(const std::string& url) override {
        Log("navigate " + url);
        return true;
    }
    bool LoadHtml(const std::string& html, const std::string& baseUrl) override {
        Log("html " + baseUrl + " " + html);
        hasDocument = true;
        return true;
    }
    bool WriteHtml(const std::string& html, bool close) override {
        Log("write " + html + (close ? " close" : ""));
        // A write before any LoadHtml is logged but reports failure.
        return hasDocument;
    }
    bool OpenBlankDocument() override {
        Log("open");
        return true;
    }
    bool ScrollTo(int x, int y) override {
        Log("scroll " + std::to_string(x) + "," + std::to_string(y));
        return true;
    }
    bool GetContentSize(int* w, int* h) override {
        *w = contentWidth;
        *h = contentHeight;
        return true;
    }
    bool SetOption(WebViewOption option, bool value) override {
        // Options are keyed by the enum's integer value, and GetOption on a key never set inserts
        // and returns false through std::map's operator[].
        options[static_cast<int>(option)] = value;
        Log("option " + std::to_string(static_cast<int>(option)) + (value ? " on" : " off"));
        return true;
    }
    bool GetOption(WebViewOption option, bool* value) override {
        *value = options[static_cast<int>(option)];
        return true;
    }
    void SetHostFlags(uint32_t flags) override { Log("flags " + std::to_string(flags)); }
    void GoBack() override { Log("back"); }
    void GoForward() override { Log("forward"); }
    void GoHome() override { Log("home"); }
    void GoSearch() override { Log("search"); }
    void Refresh() override { Log("refresh"); }
    void Stop() override { Log("stop"); }

    platform::WindowHandle parent;
    WebViewEvents* events;
    std::vector<std::string> log;
    std::map<int, bool> options;
    int contentWidth = 0;
    int contentHeight = 0;
    bool hasDocument = false;

private:
    void Log(const std::string& line) { log.push_back(line); }
    std::vector<FakeWebView*>* live_;
};

class ScopedFakeViews {
public:
    ScopedFakeViews() {
        // The factory captures this, so the scope must stay at one address; copying is deleted for
        // that reason.
        previous_ = SetWebViewFactory([this](platform::WindowHandle parent, WebViewEvents* events) {
            return std::make_unique<FakeWebView>(parent, events, &live);
        });
    }
    // The factory that was installed before this scope is put back, so scopes nest.
    ~ScopedFakeViews() { SetWebViewFactory(std::move(previous_)); }
    ScopedFakeViews(const ScopedFakeViews&) = delete;
    ScopedFakeViews& operator=(const ScopedFakeViews&) = delete;

    // Returns the newest living view, or null when none is alive.
    FakeWebView* last() const { return live.empty() ? nullptr : live.back(); }
    std::vector<FakeWebView*> live;

private:
    WebViewFactory previous_;
};

} // namespace postern::testing
