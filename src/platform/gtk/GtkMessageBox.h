#pragma once
// Message boxes as GTK dialogs, modal to their owner, answered while the window layer's queue keeps
// being handled. User-interface thread only.
#include "platform/window/MessageBox.h"

#include <gtk/gtk.h>

namespace postern::platform::gtk {

int ShowMessageBox(const MessageBoxRequest& request, GtkWindow* parent);
// The first button of a box, as a box that cannot be shown answers.
int DefaultAnswer(unsigned type);

} // namespace postern::platform::gtk
