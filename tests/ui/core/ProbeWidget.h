#pragma once
// A widget that writes every hook call into a shared log as a short line ("A enter", "B left 1 3,4"),
// so tests compare what happened as a list.
#include "ui/core/Widget.h"

#include <string>
#include <vector>

namespace postern::testing {

using EventLog = std::vector<std::string>;

class ProbeWidget : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    ProbeWidget(std::string label, EventLog* log) : label_(std::move(label)), log_(log) {}
    ~ProbeWidget() override {
        if (deleted_ != nullptr)
            *deleted_ = true;
    }

    // Creates and adds itself to parent; the parent owns it afterwards.
    static ProbeWidget* Add(Widget& parent, std::string label, EventLog* log, int x, int y, int w, int h) {
        auto* probe = new ProbeWidget(std::move(label), log);
        probe->Create(probe->label_.c_str(), w, h, nullptr);
        if (!parent.AddChild(probe, x, y)) {
            delete probe;
            return nullptr;
        }
        return probe;
    }

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }
    bool OnInit(int, int) override {
        ++initCalls;
        return acceptInit;
    }
    void OnMouseEnter() override { Log("enter"); }
    void OnMouseLeave() override { Log("leave"); }
    void OnMouseMove(int x, int y) override { Log("move " + Point(x, y)); }
    void OnLeftButton(int x, int y, MouseAction a) override {
        Log("left " + std::to_string(a) + " " + Point(x, y));
    }
    void OnRightButton(int x, int y, MouseAction a) override {
        Log("right " + std::to_string(a) + " " + Point(x, y));
    }
    void OnWheel(int, int, bool up) override { Log(std::string("wheel ") + (up ? "up" : "other")); }
    void OnDragEnd() override { Log("dragend"); }
    void OnKey(unsigned key, platform::LParam, bool down) override {
        Log("key " + std::to_string(key) + (down ? " down" : " up"));
    }
    void OnSysKey(unsigned key, platform::LParam, bool down) override {
        Log("syskey " + std::to_string(key) + (down ? " down" : " up"));
    }
    void OnChar(unsigned ch, platform::LParam) override { Log("char " + std::to_string(ch)); }
    void OnShow(bool visible) override { Log(visible ? "show" : "hide"); }
    bool OnSizing(int* w, int* h) override {
        Log("sizing " + Point(*w, *h));
        return acceptSizing;
    }
    void OnSized(int w, int h) override { Log("sized " + Point(w, h)); }
    void OnRoleChanged(HostRole role, bool gained) override {
        Log("role " + std::to_string(role) + (gained ? " gained" : " lost"));
    }
    void OnTipTarget(Widget* target) override {
        Log(std::string("tip ") + (target ? target->GetName() : "none"));
    }
    platform::LResult OnNotify(Widget* sender, unsigned code, platform::WParam, platform::LParam) override {
        Log("notify " + std::string(sender->GetName()) + " " + std::to_string(code));
        return 1;
    }

    bool acceptInit = true;
    bool acceptSizing = true;
    int initCalls = 0;
    bool* deleted_ = nullptr;

private:
    static std::string Point(int x, int y) { return std::to_string(x) + "," + std::to_string(y); }
    void Log(const std::string& what) {
        if (log_ != nullptr)
            log_->push_back(label_ + " " + what);
    }
    std::string label_;
    EventLog* log_;
};

inline const WidgetClassInfo ProbeWidget::ClassInfo{"ProbeWidget", 0, &Widget::ClassInfo};

} // namespace postern::testing
