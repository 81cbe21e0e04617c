#include "platform/gtk/GtkWebView.h"

#include "platform/gtk/Embedding.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Shell.h"
#include "platform/window/Input.h"
#include "platform/window/WebView.h"
#include "platform/window/WindowConstants.h"

#include <webkit2/webkit2.h>

#include <array>
#include <cmath>
#include <deque>
#include <map>
#include <thread>

namespace postern::platform::gtk {

namespace {

// Our own script world: page scripts cannot reach it, and its scripts see the page's DOM unchanged by
// whatever the page did to its own globals.
constexpr const char* World = "postern";
constexpr const char* Channel = "postern";

// Runs in every frame before the page's own scripts. Link activations (clicks, keyboard and script
// clicks alike dispatch a click) are reported before the navigation they start, over the same
// connection, so the view knows which frame a link navigation comes from; the top frame also reports
// the size of its content.
constexpr const char* PageScript = R"js((() => {
  const post = (message) => window.webkit.messageHandlers.postern.postMessage(message);
  const top = window === window.top;
  addEventListener('click', (event) => {
    const target = event.target instanceof Element ? event.target : null;
    const link = target ? target.closest('a[href], area[href]') : null;
    if (link)
      post({kind: 'link', url: link.href, top: top, source: document.URL});
  }, true);
  if (!top)
    return;
  const size = () => {
    const body = document.body || document.documentElement;
    if (body)
      post({kind: 'size', width: body.scrollWidth, height: body.scrollHeight});
  };
  addEventListener('DOMContentLoaded', () => {
    size();
    new ResizeObserver(size).observe(document.documentElement);
  });
  addEventListener('load', size);
})();)js";

// The document-host flag that turns the scroll bars off.
constexpr uint32_t HostFlagNoScrollBars = 0x08;
constexpr const char* NoScrollBarsStyle = "html, body { overflow: hidden !important; }";

// Link activations kept while their navigation has not been decided (a page could report clicks that
// start nothing, such as links with a handler that prevents them).
constexpr size_t MaxLinkReports = 16;

std::thread::id g_uiThread;

// Set on each WebKit view: the view of ours it belongs to.
constexpr const char* OwnerKey = "postern-web-view";

// The web process runs in WebKit's sandbox when the machine can give it one: the helpers are there
// and a trial run of the sandbox program works (containers often forbid the namespaces it needs).
// Otherwise pages run as the process's own user, and the reason is traced.
std::string SandboxProblem() {
    if (std::getenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS") != nullptr)
        return "switched off by the environment";
    for (const char* helper : {"bwrap", "xdg-dbus-proxy"}) {
        char* found = g_find_program_in_path(helper);
        g_free(found);
        if (found == nullptr)
            return std::string(helper) + " is not installed";
    }
    const char* trial[] = {"bwrap", "--ro-bind", "/", "/", "--unshare-all", "--", "true", nullptr};
    int status = 0;
    GError* error = nullptr;
    if (!g_spawn_sync(nullptr, const_cast<char**>(trial), nullptr,
                      static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                               G_SPAWN_STDERR_TO_DEV_NULL),
                      nullptr, nullptr, nullptr, nullptr, &status, &error)) {
        std::string reason = std::string("bwrap cannot run: ") + (error ? error->message : "");
        g_clear_error(&error);
        return reason;
    }
    if (!g_spawn_check_wait_status(status, nullptr))
        return "this machine refuses the namespaces the sandbox needs";
    return {};
}

void DownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer);

struct WebContext {
    WebKitWebContext* context = nullptr;
    std::vector<std::string> notices; // traced through the first view made
};

// One context for every view of the process, made before the first view so that its web process
// starts sandboxed, with cache and storage in folders of our own rather than ones named after
// whatever program loaded us.
WebContext& SharedContext() {
    static WebContext shared = [] {
        WebContext made;
        std::string cache = UserFolder(UserFolderKind::Cache);
        std::string data = UserFolder(UserFolderKind::Data);
        if (!cache.empty() && !data.empty()) {
            WebKitWebsiteDataManager* manager = WEBKIT_WEBSITE_DATA_MANAGER(g_object_new(
                WEBKIT_TYPE_WEBSITE_DATA_MANAGER, "base-cache-directory", (cache + "web").c_str(),
                "base-data-directory", (data + "web").c_str(), nullptr));
            made.context = webkit_web_context_new_with_website_data_manager(manager);
            g_object_unref(manager);
        } else {
            made.context = webkit_web_context_new_ephemeral();
            made.notices.push_back("no private cache or data folder; pages keep nothing");
        }
        std::string problem = SandboxProblem();
        if (problem.empty())
            webkit_web_context_set_sandbox_enabled(made.context, TRUE);
        else
            made.notices.push_back("pages run without a sandbox: " + problem);
        g_signal_connect(made.context, "download-started", G_CALLBACK(DownloadStarted), nullptr);
        return made;
    }();
    return shared;
}

struct LinkReport {
    std::string url;
    bool topLevel = false;
    std::string source;
};

class GtkWebView;

struct Subclass {
    GtkWebView* view = nullptr;
    WindowProc previous = nullptr;
};

std::map<WindowHandle, Subclass>& Subclassed() {
    static std::map<WindowHandle, Subclass> subclassed;
    return subclassed;
}

LResult ParentProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam);

std::string Text(const char* text) {
    return text == nullptr ? std::string() : std::string(text);
}

std::string MemberString(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    std::string out;
    if (jsc_value_is_string(member)) {
        char* text = jsc_value_to_string(member);
        out = Text(text);
        g_free(text);
    }
    g_object_unref(member);
    return out;
}

double MemberNumber(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    double out = jsc_value_is_number(member) ? jsc_value_to_double(member) : -1;
    g_object_unref(member);
    return out;
}

bool MemberBool(JSCValue* object, const char* name) {
    JSCValue* member = jsc_value_object_get_property(object, name);
    bool out = jsc_value_is_boolean(member) && jsc_value_to_boolean(member);
    g_object_unref(member);
    return out;
}

std::string HeaderLines(WebKitURIRequest* request) {
    std::string out;
    SoupMessageHeaders* headers = webkit_uri_request_get_http_headers(request);
    if (headers == nullptr)
        return out;
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
        out += std::string(name) + ": " + value + "\r\n";
    return out;
}

class GtkWebView final : public WebView {
public:
    GtkWebView(WindowHandle parent, WebViewEvents* events) : parent_(parent), events_(events) {
        content_ = webkit_user_content_manager_new();
        g_signal_connect(content_, "script-message-received::postern", G_CALLBACK(ScriptMessage), this);
        webkit_user_content_manager_register_script_message_handler_in_world(content_, Channel, World);
        WebKitUserScript* script = webkit_user_script_new_for_world(
            PageScript, WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
            World, nullptr, nullptr);
        webkit_user_content_manager_add_script(content_, script);
        webkit_user_script_unref(script);

        WebContext& shared = SharedContext();
        view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", shared.context,
                                             "user-content-manager", content_, nullptr));
        g_object_set_data(G_OBJECT(view_), OwnerKey, this);
        for (const std::string& notice : shared.notices)
            events_->OnRefused(notice);
        shared.notices.clear();
        g_signal_connect(view_, "decide-policy", G_CALLBACK(DecidePolicy), this);
        g_signal_connect(view_, "create", G_CALLBACK(Create), this);
        g_signal_connect(view_, "load-changed", G_CALLBACK(LoadChanged), this);
        g_signal_connect(view_, "load-failed", G_CALLBACK(LoadFailed), this);
        g_signal_connect(view_, "notify::title", G_CALLBACK(TitleChanged), this);
        g_signal_connect(view_, "notify::estimated-load-progress", G_CALLBACK(ProgressChanged), this);
        g_signal_connect(view_, "context-menu", G_CALLBACK(ContextMenu), this);
        g_signal_connect(view_, "script-dialog", G_CALLBACK(ScriptDialog), this);
        g_signal_connect(view_, "focus-in-event", G_CALLBACK(FocusIn), this);
        EmbedWidget(parent_, GTK_WIDGET(view_), Rect{});

        // The layer's focus moving to or from the parent window moves the keyboard with it.
        Subclass& entry = Subclassed()[parent_];
        if (entry.previous == nullptr)
            entry.previous = SubclassWindow(parent_, ParentProc);
        entry.view = this;
    }

    ~GtkWebView() override {
        auto it = Subclassed().find(parent_);
        if (it != Subclassed().end()) {
            if (IsWindow(parent_) &&
                GetWindowLongPtr(parent_, GWLP_WNDPROC) == reinterpret_cast<intptr_t>(&ParentProc)) {
                SubclassWindow(parent_, it->second.previous);
                Subclassed().erase(it);
            } else
                it->second.view = nullptr; // another procedure came after ours: ours stays, passing on
        }
        FocusLayerOf(GTK_WIDGET(view_));
        g_signal_handlers_disconnect_by_data(view_, this);
        g_object_set_data(G_OBJECT(view_), OwnerKey, nullptr);
        g_signal_handlers_disconnect_by_data(content_, this);
        webkit_web_view_stop_loading(view_);
        UnembedWidget(GTK_WIDGET(view_));
        g_object_unref(content_);
    }

    GtkWebView(const GtkWebView&) = delete;
    GtkWebView& operator=(const GtkWebView&) = delete;

    void SetBounds(int x, int y, int width, int height) override {
        SetEmbeddedBounds(GTK_WIDGET(view_), Rect{x, y, x + std::max(width, 0), y + std::max(height, 0)});
    }

    bool Navigate(const std::string& url) override {
        appLoad_ = url;
        webkit_web_view_load_uri(view_, url.c_str());
        return true;
    }

    bool LoadHtml(const std::string& html, const std::string& baseUrl) override {
        appLoad_ = baseUrl;
        webkit_web_view_load_html(view_, html.c_str(), baseUrl.c_str());
        return true;
    }

    bool WriteHtml(const std::string& html, bool close) override {
        if (!haveDocument_)
            return false;
        GVariantDict arguments;
        g_variant_dict_init(&arguments, nullptr);
        g_variant_dict_insert(&arguments, "html", "s", html.c_str());
        g_variant_dict_insert(&arguments, "close", "b", close ? TRUE : FALSE);
        // The text goes in as an argument, never as script source.
        webkit_web_view_call_async_javascript_function(
            view_, "document.write(html); if (close) document.close();", -1, g_variant_dict_end(&arguments),
            World, nullptr, nullptr, nullptr, nullptr);
        return true;
    }

    bool OpenBlankDocument() override {
        if (haveDocument_)
            RunScript("document.open('text/html');");
        return true;
    }

    bool ScrollTo(int x, int y) override {
        if (!haveDocument_)
            return false;
        RunScript("window.scrollTo(" + std::to_string(x) + ", " + std::to_string(y) + ");");
        return true;
    }

    // The size the page last reported (it reports on load and whenever its content resizes), so that
    // no loop has to wait for an answer.
    bool GetContentSize(int* width, int* height) override {
        if (contentWidth_ < 0 || contentHeight_ < 0)
            return false;
        *width = contentWidth_;
        *height = contentHeight_;
        return true;
    }

    bool SetOption(WebViewOption option, bool value) override {
        int kind = static_cast<int>(option);
        if (kind < 0 || kind >= WebViewOptionCount)
            return false;
        options_[static_cast<size_t>(kind)] = value;
        return true;
    }

    bool GetOption(WebViewOption option, bool* value) override {
        int kind = static_cast<int>(option);
        if (kind < 0 || kind >= WebViewOptionCount || value == nullptr)
            return false;
        *value = options_[static_cast<size_t>(kind)];
        return true;
    }

    void SetHostFlags(uint32_t flags) override {
        bool hide = (flags & HostFlagNoScrollBars) != 0;
        if (hide == scrollBarsHidden_)
            return;
        scrollBarsHidden_ = hide;
        webkit_user_content_manager_remove_all_style_sheets(content_);
        if (hide) {
            WebKitUserStyleSheet* sheet =
                webkit_user_style_sheet_new(NoScrollBarsStyle, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                            WEBKIT_USER_STYLE_LEVEL_USER, nullptr, nullptr);
            webkit_user_content_manager_add_style_sheet(content_, sheet);
            webkit_user_style_sheet_unref(sheet);
        }
    }

    void GoBack() override { webkit_web_view_go_back(view_); }
    void GoForward() override { webkit_web_view_go_forward(view_); }
    // The view has no home or search page of its own: nothing to go to.
    void GoHome() override {}
    void GoSearch() override {}
    void Refresh() override { webkit_web_view_reload(view_); }
    void Stop() override { webkit_web_view_stop_loading(view_); }

    void ParentFocus(bool gained) {
        if (gained) {
            if (!gtk_widget_has_focus(GTK_WIDGET(view_)))
                gtk_widget_grab_focus(GTK_WIDGET(view_));
        } else
            FocusLayerOf(GTK_WIDGET(view_));
    }

private:
    void RunScript(const std::string& script) {
        webkit_web_view_evaluate_javascript(view_, script.c_str(), -1, World, nullptr, nullptr, nullptr,
                                            nullptr);
    }

    bool TakeLinkReport(const std::string& url, LinkReport* out) {
        for (auto it = links_.begin(); it != links_.end(); ++it) {
            if (it->url == url) {
                *out = std::move(*it);
                links_.erase(links_.begin(), it + 1);
                return true;
            }
        }
        return false;
    }

    // Which frame a navigation comes from is known for link activations (the page's script told us)
    // and for the application's own loads; anything else is decided when its response shows whether
    // it is the main frame's.
    bool NavigationAction(WebKitNavigationPolicyDecision* decision) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        NavigationRequest navigation;
        navigation.url = Text(webkit_uri_request_get_uri(request));
        navigation.targetFrame = Text(webkit_navigation_action_get_frame_name(action));
        navigation.headers = HeaderLines(request);
        LinkReport link;
        if (TakeLinkReport(navigation.url, &link)) {
            navigation.topLevel = link.topLevel;
            navigation.sourceUrl = link.source;
        } else if (!appLoad_.empty() && navigation.url == appLoad_) {
            navigation.topLevel = true;
        } else
            navigation.topLevel = false;
        appLoad_.clear();
        topLevelDecided_ = navigation.topLevel ? navigation.url : std::string();
        return events_->OnBeforeNavigate(navigation);
    }

    // The view never saves anything: a response it cannot show, or one the server asks to have
    // saved, is dropped here rather than left to WebKit, which would download it.
    bool Unshowable(WebKitResponsePolicyDecision* decision) {
        WebKitURIResponse* response = webkit_response_policy_decision_get_response(decision);
        bool attachment = false;
        if (SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response)) {
            char* disposition = nullptr;
            if (soup_message_headers_get_content_disposition(headers, &disposition, nullptr)) {
                attachment = g_ascii_strcasecmp(disposition, "inline") != 0;
                g_free(disposition);
            }
        }
        if (!attachment && webkit_response_policy_decision_is_mime_type_supported(decision))
            return false;
        ReportRefused(
            "not saving " + Text(webkit_uri_response_get_uri(response)) + " (" +
            (attachment ? std::string("an attachment") : Text(webkit_uri_response_get_mime_type(response))) +
            ")");
        return true;
    }

    bool Response(WebKitResponsePolicyDecision* decision) {
        if (Unshowable(decision))
            return true;
        if (!webkit_response_policy_decision_is_main_frame_main_resource(decision))
            return false;
        NavigationRequest navigation;
        WebKitURIRequest* request = webkit_response_policy_decision_get_request(decision);
        navigation.url = Text(webkit_uri_request_get_uri(request));
        bool decided = navigation.url == topLevelDecided_;
        topLevelDecided_.clear();
        if (decided)
            return false;
        navigation.headers = HeaderLines(request);
        return events_->OnBeforeNavigate(navigation);
    }

    bool NewWindow(WebKitNavigationPolicyDecision* decision) {
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(decision);
        std::string url = Text(webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
        LinkReport link;
        TakeLinkReport(url, &link);
        if (events_->OnNewWindow(url))
            return true;
        // Not cancelled: the page goes to the user's browser, as a window of its own, but only when a
        // person asked for it (pages cannot open windows by themselves).
        if (webkit_navigation_action_is_user_gesture(action))
            OpenWebAddress(url);
        return true;
    }

    static gboolean DecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision,
                                 WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        bool cancel = false;
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
            cancel = self->NavigationAction(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            break;
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            cancel = self->NewWindow(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            break;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE:
            cancel = self->Response(WEBKIT_RESPONSE_POLICY_DECISION(decision));
            break;
        default:
            return FALSE;
        }
        if (cancel) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
        return FALSE; // WebKit's own decision: what is left here can be shown
    }

public:
    void ReportRefused(const std::string& what) { events_->OnRefused(what); }

private:
    static GtkWidget* Create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
        return nullptr; // new windows were decided on above; none opens here
    }

    static void LoadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        std::string uri = Text(webkit_web_view_get_uri(view));
        switch (event) {
        case WEBKIT_LOAD_STARTED:
            self->loadFailed_ = false;
            self->events_->OnDownloadBegin();
            break;
        case WEBKIT_LOAD_COMMITTED:
            self->haveDocument_ = true;
            self->contentWidth_ = self->contentHeight_ = -1;
            self->events_->OnDocumentComplete(uri, true);
            break;
        case WEBKIT_LOAD_FINISHED:
            self->events_->OnDownloadComplete();
            if (!self->loadFailed_)
                self->events_->OnDocumentComplete(uri, true);
            break;
        default:
            break;
        }
    }

    // No error page of WebKit's: it would load as a document of its own and read as a page that
    // arrived. A load the application or a link stopped on purpose is no failure to report.
    static gboolean LoadFailed(WebKitWebView*, WebKitLoadEvent, char* uri, GError* error, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        self->loadFailed_ = true;
        if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) &&
            !g_error_matches(error, WEBKIT_POLICY_ERROR,
                             WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE))
            self->events_->OnNavigateError(Text(uri),
                                           error != nullptr ? Text(error->message) : std::string());
        return TRUE;
    }

    static void TitleChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
        static_cast<GtkWebView*>(data)->events_->OnTitleChange(Text(webkit_web_view_get_title(view)));
    }

    static void ProgressChanged(WebKitWebView* view, GParamSpec*, gpointer data) {
        double progress = webkit_web_view_get_estimated_load_progress(view);
        static_cast<GtkWebView*>(data)->events_->OnProgress(std::lround(progress * 100), 100);
    }

    static gboolean ContextMenu(WebKitWebView*, WebKitContextMenu*, GdkEvent* event, WebKitHitTestResult*,
                                gpointer data) {
        // The pointer over the page moves WebKit's window, not ours: the layer learns where it is.
        double x = 0, y = 0;
        if (event != nullptr && gdk_event_get_root_coords(event, &x, &y))
            InputMouseMove(static_cast<int>(x), static_cast<int>(y));
        return static_cast<GtkWebView*>(data)->events_->OnContextMenu() ? FALSE : TRUE;
    }

    static gboolean ScriptDialog(WebKitWebView*, WebKitScriptDialog*, gpointer data) {
        // Silent: the page's alerts and questions are answered unseen (questions with "no").
        return static_cast<GtkWebView*>(data)->options_[static_cast<size_t>(WebViewOption::Silent)] ? TRUE
                                                                                                    : FALSE;
    }

    static gboolean FocusIn(GtkWidget*, GdkEvent*, gpointer data) {
        // The user clicked into the page: the layer's focus follows, so that its own focus window
        // (an edit, say) lets go.
        auto* self = static_cast<GtkWebView*>(data);
        if (GetFocus() != self->parent_ && IsWindow(self->parent_))
            SetFocus(self->parent_);
        return FALSE;
    }

    static void ScriptMessage(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* self = static_cast<GtkWebView*>(data);
        JSCValue* message = webkit_javascript_result_get_js_value(result);
        if (!jsc_value_is_object(message))
            return;
        std::string kind = MemberString(message, "kind");
        if (kind == "link") {
            self->links_.push_back(LinkReport{MemberString(message, "url"), MemberBool(message, "top"),
                                              MemberString(message, "source")});
            if (self->links_.size() > MaxLinkReports)
                self->links_.pop_front();
        } else if (kind == "size") {
            double width = MemberNumber(message, "width"), height = MemberNumber(message, "height");
            if (width >= 0 && height >= 0 && width < 1e9 && height < 1e9) {
                self->contentWidth_ = static_cast<int>(width);
                self->contentHeight_ = static_cast<int>(height);
            }
        }
    }

    WindowHandle parent_;
    WebViewEvents* events_;
    WebKitUserContentManager* content_ = nullptr;
    WebKitWebView* view_ = nullptr;
    std::array<bool, WebViewOptionCount> options_{};
    bool scrollBarsHidden_ = false;
    bool haveDocument_ = false;
    bool loadFailed_ = false;
    int contentWidth_ = -1;
    int contentHeight_ = -1;
    std::deque<LinkReport> links_;
    std::string appLoad_;         // the address the application asked for, until its navigation is decided
    std::string topLevelDecided_; // a main-frame navigation already put to the host
};

// Downloads a page starts some other way (a script's download link, say) end before a byte is
// written.
void DownloadStarted(WebKitWebContext*, WebKitDownload* download, gpointer) {
    webkit_download_cancel(download);
    WebKitURIRequest* request = webkit_download_get_request(download);
    std::string what =
        "cancelled a download of " + Text(request ? webkit_uri_request_get_uri(request) : nullptr);
    WebKitWebView* view = webkit_download_get_web_view(download);
    auto* owner = view ? static_cast<GtkWebView*>(g_object_get_data(G_OBJECT(view), OwnerKey)) : nullptr;
    if (owner != nullptr)
        owner->ReportRefused(what);
}

LResult ParentProc(WindowHandle window, unsigned message, WParam wParam, LParam lParam) {
    auto it = Subclassed().find(window);
    if (it == Subclassed().end())
        return DefWindowProc(window, message, wParam, lParam);
    Subclass entry = it->second;
    if (entry.view != nullptr && (message == WM_SETFOCUS || message == WM_KILLFOCUS))
        entry.view->ParentFocus(message == WM_SETFOCUS);
    if (message == WM_NCDESTROY)
        Subclassed().erase(it);
    return entry.previous ? CallWindowProc(entry.previous, window, message, wParam, lParam)
                          : DefWindowProc(window, message, wParam, lParam);
}

} // namespace

void InstallWebViewFactory() {
    g_uiThread = std::this_thread::get_id();
    SetWebViewFactory([](WindowHandle parent, WebViewEvents* events) -> std::unique_ptr<WebView> {
        // GTK belongs to the thread that started the display, and the view to its parent's thread.
        if (events == nullptr || !IsWindow(parent) || std::this_thread::get_id() != g_uiThread ||
            GetWindowThreadId(parent) != GetCurrentThreadId())
            return nullptr;
        return std::make_unique<GtkWebView>(parent, events);
    });
}

} // namespace postern::platform::gtk
