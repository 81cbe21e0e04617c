#pragma once
// The application's plain widget: the login window's own widget and the busy animation. Its two
// values belong to the application; the toolkit never reads them.
#include "ui/core/Widget.h"

#include <cstdint>

namespace postern {

class DialogWidget : public Widget {
public:
    static const WidgetClassInfo ClassInfo;

    const WidgetClassInfo* GetClassInfo() const override { return &ClassInfo; }

    int32_t dialogValue1 = 0;
    int32_t dialogValue2 = 0;
};

} // namespace postern
