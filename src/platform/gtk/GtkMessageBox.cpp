#include "platform/gtk/GtkMessageBox.h"

#include "platform/os/ManualResetEvent.h"
#include "platform/text/CodePage.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"

#include <gtk/gtk.h>

namespace postern::platform::gtk {

namespace {

int FirstButton(unsigned type) {
    switch (type & 0xF) {
    case MB_YESNO:
    case MB_YESNOCANCEL:
        return IDYES;
    default:
        return IDOK;
    }
}

GtkMessageType KindOf(unsigned type) {
    switch (type & 0xF0) {
    case MB_ICONERROR:
        return GTK_MESSAGE_ERROR;
    case MB_ICONQUESTION:
        return GTK_MESSAGE_QUESTION;
    case MB_ICONWARNING:
        return GTK_MESSAGE_WARNING;
    case MB_ICONINFORMATION:
        return GTK_MESSAGE_INFO;
    default:
        return GTK_MESSAGE_OTHER;
    }
}

struct Answer {
    int id = 0;
};

} // namespace

int ShowMessageBox(const MessageBoxRequest& request, GtkWindow* parent) {
    std::string text, caption;
    AnsiToUtf8(request.text, text);
    AnsiToUtf8(request.caption, caption);
    GtkWidget* dialog = gtk_message_dialog_new(parent, GTK_DIALOG_MODAL, KindOf(request.type),
                                               GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
    switch (request.type & 0xF) {
    case MB_OKCANCEL:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", IDOK, "Cancel", IDCANCEL, nullptr);
        break;
    case MB_YESNO:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Yes", IDYES, "No", IDNO, nullptr);
        break;
    case MB_YESNOCANCEL:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "Yes", IDYES, "No", IDNO, "Cancel", IDCANCEL, nullptr);
        break;
    default:
        gtk_dialog_add_buttons(GTK_DIALOG(dialog), "OK", IDOK, nullptr);
        break;
    }
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), FirstButton(request.type));
    Answer answer;
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog*, gint id, gpointer data) {
                         static_cast<Answer*>(data)->id = id;
                     }),
                     &answer);
    // Escape or the window manager may destroy the dialog before the loop below ends.
    g_object_ref(dialog);
    gtk_widget_show_all(dialog);

    // Not gtk_dialog_run: the window layer's queue keeps flowing (frames, timers, session events),
    // and its waits are where the display's events are handled.
    while (answer.id == 0) {
        Msg msg;
        bool quit = false;
        while (PeekMessage(&msg, WindowHandle::None, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // for the loop outside the box
                quit = true;
                break;
            }
            TranslateMessage(msg);
            DispatchMessage(msg);
        }
        if (quit)
            break;
        if (answer.id == 0)
            WaitMessage(Infinite);
    }
    gtk_widget_destroy(dialog);
    g_object_unref(dialog);
    if (answer.id > 0)
        return answer.id;
    // Closed without a button (by the window manager, or a quit): what its escape would answer.
    switch (request.type & 0xF) {
    case MB_OK:
        return IDOK;
    case MB_YESNO:
        return IDNO;
    default:
        return IDCANCEL;
    }
}

int DefaultAnswer(unsigned type) {
    return FirstButton(type);
}

} // namespace postern::platform::gtk
