#include "platform/gtk/Embedding.h"

#include "platform/window/WindowConstants.h"

#include <algorithm>
#include <map>
#include <vector>

namespace postern::platform::gtk {

namespace {

struct Embedded {
    WindowHandle child;
    GtkWidget* widget;
    Rect bounds;
    WindowHandle topLevel = WindowHandle::None; // the top-level whose container holds it, if any
};

struct Host {
    GtkFixed* fixed;
    GtkWidget* area;
};

std::vector<Embedded>& Widgets() {
    static std::vector<Embedded> widgets;
    return widgets;
}

std::map<WindowHandle, Host>& Hosts() {
    static std::map<WindowHandle, Host> hosts;
    return hosts;
}

Embedded* Find(GtkWidget* widget) {
    auto& widgets = Widgets();
    auto it = std::find_if(widgets.begin(), widgets.end(),
                           [widget](const Embedded& e) { return e.widget == widget; });
    return it == widgets.end() ? nullptr : &*it;
}

void Detach(Embedded& e) {
    auto host = Hosts().find(e.topLevel);
    if (host != Hosts().end() && gtk_widget_get_parent(e.widget) == GTK_WIDGET(host->second.fixed))
        gtk_container_remove(GTK_CONTAINER(host->second.fixed), e.widget);
    e.topLevel = WindowHandle::None;
}

// Puts the widget where its child window is now, or hides it when the child is not to be seen.
void Place(Embedded& e) {
    WindowHandle top = IsWindow(e.child) ? GetAncestor(e.child, GA_ROOT) : WindowHandle::None;
    if (top != e.topLevel)
        Detach(e);
    auto host = Hosts().find(top);
    if (host == Hosts().end())
        return; // placed when its top-level gets a GTK window
    Rect topRect, client, box;
    GetWindowRect(top, &topRect);
    GetClientRect(e.child, &client);
    Point origin{0, 0};
    ClientToScreen(e.child, &origin);
    // What the ancestors leave of the child's client area, then the widget's own bounds inside it.
    box = IntersectRects(OffsetRect(e.bounds, origin.x, origin.y), OffsetRect(client, origin.x, origin.y));
    // Only the ancestors up to the top-level: GetParent goes on to the owner of an owned top-level (a
    // plug-in's window), which is no ancestor and must not cut the widget.
    for (WindowHandle w = e.child; w != top;) {
        w = GetAncestor(w, GA_PARENT);
        if (w == WindowHandle::None)
            break;
        Rect parentClient;
        Point parentOrigin{0, 0};
        GetClientRect(w, &parentClient);
        ClientToScreen(w, &parentOrigin);
        box = IntersectRects(box, OffsetRect(parentClient, parentOrigin.x, parentOrigin.y));
    }
    GtkFixed* fixed = host->second.fixed;
    if (e.topLevel != top) {
        gtk_fixed_put(fixed, e.widget, 0, 0);
        e.topLevel = top;
    }
    bool visible = IsWindowVisible(e.child) && !box.IsEmpty();
    if (visible) {
        gtk_fixed_move(fixed, e.widget, box.left - topRect.left, box.top - topRect.top);
        gtk_widget_set_size_request(e.widget, box.Width(), box.Height());
        gtk_widget_show(e.widget);
    } else
        gtk_widget_hide(e.widget);
}

} // namespace

void EmbedWidget(WindowHandle child, GtkWidget* widget, const Rect& bounds) {
    g_object_ref_sink(widget);
    Widgets().push_back(Embedded{child, widget, bounds});
    Place(Widgets().back());
}

void SetEmbeddedBounds(GtkWidget* widget, const Rect& bounds) {
    if (Embedded* e = Find(widget)) {
        e->bounds = bounds;
        Place(*e);
    }
}

void UnembedWidget(GtkWidget* widget) {
    Embedded* e = Find(widget);
    if (e == nullptr)
        return;
    Detach(*e);
    auto& widgets = Widgets();
    widgets.erase(widgets.begin() + (e - widgets.data()));
    g_object_unref(widget);
}

void FocusLayerOf(GtkWidget* widget) {
    Embedded* e = Find(widget);
    if (e == nullptr)
        return;
    auto host = Hosts().find(e->topLevel);
    if (host != Hosts().end() && gtk_widget_has_focus(widget))
        gtk_widget_grab_focus(host->second.area);
}

void TopLevelShown(WindowHandle topLevel, GtkFixed* fixed, GtkWidget* area) {
    Hosts()[topLevel] = Host{fixed, area};
    for (Embedded& e : Widgets())
        if (IsWindow(e.child) && GetAncestor(e.child, GA_ROOT) == topLevel)
            Place(e);
}

void TopLevelGone(WindowHandle topLevel) {
    // Out of the container before it goes, so that destroying the GTK window does not destroy them.
    for (Embedded& e : Widgets())
        if (e.topLevel == topLevel)
            Detach(e);
    Hosts().erase(topLevel);
}

void ChildChanged(WindowHandle child) {
    for (Embedded& e : Widgets())
        if (e.child == child || (IsWindow(e.child) && IsChild(child, e.child)))
            Place(e);
}

void SubtractEmbedded(WindowHandle topLevel, cairo_region_t* region) {
    for (const Embedded& e : Widgets()) {
        if (e.topLevel != topLevel || !gtk_widget_get_visible(e.widget))
            continue;
        GtkAllocation a;
        gtk_widget_get_allocation(e.widget, &a);
        int x = 0, y = 0;
        // The allocation may not be made yet after a move: the place asked of the container counts.
        GtkWidget* parent = gtk_widget_get_parent(e.widget);
        if (parent && GTK_IS_FIXED(parent)) {
            GValue vx = G_VALUE_INIT, vy = G_VALUE_INIT;
            g_value_init(&vx, G_TYPE_INT);
            g_value_init(&vy, G_TYPE_INT);
            gtk_container_child_get_property(GTK_CONTAINER(parent), e.widget, "x", &vx);
            gtk_container_child_get_property(GTK_CONTAINER(parent), e.widget, "y", &vy);
            x = g_value_get_int(&vx);
            y = g_value_get_int(&vy);
        }
        int width = 0, height = 0;
        gtk_widget_get_size_request(e.widget, &width, &height);
        cairo_rectangle_int_t placed{x, y, std::max(width, a.width), std::max(height, a.height)};
        cairo_region_subtract_rectangle(region, &placed);
    }
}

} // namespace postern::platform::gtk
