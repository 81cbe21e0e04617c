/*
 * Defines DialogWidget's class record, chained to Widget's as its base.
 */
#include "app/DialogWidget.h"

namespace postern {

const WidgetClassInfo DialogWidget::ClassInfo{"DialogWidget", 0, &Widget::ClassInfo};

} // namespace postern
