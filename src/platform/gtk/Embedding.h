#pragma once
// Native GTK widgets (the web view) shown inside the GTK window of a layer top-level, over the place of
// one of its child windows. The display composes the layer's windows into a drawing area; embedded
// widgets sit in the same fixed container above it, so the top-level's X shape cuts them too. A widget
// follows its child window: placed at the child's client rectangle (plus its own bounds inside it),
// shown while the child is visible, and kept (unparented) while the top-level has no GTK window.
// User-interface thread only.
#include "platform/window/Window.h"

#include <gtk/gtk.h>

namespace postern::platform::gtk {

// Takes a reference to widget and shows it over child's client area at bounds (client coordinates).
void EmbedWidget(WindowHandle child, GtkWidget* widget, const Rect& bounds);
void SetEmbeddedBounds(GtkWidget* widget, const Rect& bounds);
// Takes the widget out of its top-level and drops the reference.
void UnembedWidget(GtkWidget* widget);
// Gives the keyboard focus of the widget's GTK window back to the layer's drawing area.
void FocusLayerOf(GtkWidget* widget);

// Called by the display.
void TopLevelShown(WindowHandle topLevel, GtkFixed* fixed, GtkWidget* area);
void TopLevelGone(WindowHandle topLevel);
void ChildChanged(WindowHandle child);
// Takes the places of the top-level's shown widgets out of a region (window coordinates): they draw
// themselves, and the layer's pixels painted straight onto the window would cover them.
void SubtractEmbedded(WindowHandle topLevel, cairo_region_t* region);

} // namespace postern::platform::gtk
