// The WebView2 backend of the web-view host: one popup window whose client
// area is filled by a WebView2 controller, the page served from memory under
// a private origin, and the bridge on the web view's message channel.

#include <shlwapi.h>

#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "com_handler.h"
#include "com_ptr.h"
#include "content_origin.h"
#include "main_window.h"
#include "orlune/host/app_description.h"
#include "orlune/host/embedded_content.h"
#include "orlune/host/script_batch.h"
#include "orlune/host/web_view_runtime.h"
#include "orlune/host/webview_backend.h"
#include "orlune/platform/files.h"
#include "orlune/platform/known_folders.h"
#include "orlune/platform/shell.h"
#include "process_recovery.h"
#include "runtime_discovery.h"
#include "runtime_loader.h"
#include "utf16.h"
#include "webview2_sdk.h"
#include "webview2_startup.h"
#include "window_state.h"

namespace orlune::host::win32 {
namespace {

using platform::win32::to_utf16;
using platform::win32::to_utf8;

constexpr char kNoComText[] = "cannot initialise COM for the installer window";
constexpr char kNoProfileFolderText[] = "cannot make the web view's profile folder";
constexpr char kWindowClosedText[] = "the installer window was closed while the web view started";
// Below the user's local application data: never beside the executable.
constexpr wchar_t kProfileFolderName[] = L"WebView2";

constexpr char kBrowserLostText[] =
    "the web view's browser process ended and the web view could not be made again: ";
constexpr char kBrowserLostAgainText[] = "the web view's browser process ended a second time";

// Runs tasks handed over from any thread, on the window's thread.
constexpr UINT kDispatchMessage = WM_APP + 1;
// Closes the window, asked for by close().
constexpr UINT kCloseMessage = WM_APP + 2;
// Recovers from a failed process of the web view: WPARAM is the Recovery,
// LPARAM the generation of the web view it happened to.
constexpr UINT kRecoverMessage = WM_APP + 3;

// A string the web view allocated for us, freed on every path.
class CoString {
public:
    CoString() = default;
    CoString(const CoString&) = delete;
    CoString& operator=(const CoString&) = delete;
    ~CoString() { CoTaskMemFree(text_); }
    LPWSTR* put() { return &text_; }
    std::string utf8() const { return text_ ? to_utf8(text_) : std::string(); }

private:
    LPWSTR text_ = nullptr;
};

// COM for the main thread, a single-threaded apartment, as the web view needs.
class ComApartment {
public:
    ComApartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;
    ~ComApartment() {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

std::wstring response_headers(const ContentResponse& content) {
    std::wstring headers = L"Content-Type: " + to_utf16(content.content_type);
    for (const auto& [name, value] : content.headers)
        headers += L"\r\n" + to_utf16(name) + L": " + to_utf16(value);
    return headers;
}

std::wstring reason_phrase(int status) {
    switch (status) {
        case 200:
            return L"OK";
        case 404:
            return L"Not Found";
        default:
            return L"Internal Server Error";
    }
}

// The failures of the runtime that a new attempt may cure (for example the
// runtime's version was replaced while it started): all but a browser
// process of the same profile running with other options, which a new
// attempt meets again, and creation given up because our window went away.
bool worth_retrying(HRESULT result) {
    return FAILED(result) && result != HRESULT_FROM_WIN32(ERROR_INVALID_STATE) && result != E_ABORT;
}

// One attempt at the web view: its outcome, and the runtime's failure code
// when the runtime is what failed (S_OK otherwise).
struct Attempt {
    Result<void> result;
    HRESULT code = S_OK;
};

class WebView2Host final : public WebViewBackend {
public:
    explicit WebView2Host(HostOptions options, StartupSettings startup)
        : WebViewBackend(std::move(options)), startup_(std::move(startup)) {}

    ~WebView2Host() override {
        // The web view goes before its window, and before the runtime library.
        if (controller_) controller_->Close();
        webview_.reset();
        controller_.reset();
        environment_.reset();
        destroy_window();
    }

    // Whether COM could be set up for this thread as the web view needs.
    HRESULT apartment_result() const { return apartment_.result(); }

    Result<void> create_window(const WindowRecord& record, std::string bridge_script,
                               MessageReceiver receiver) override {
        record_ = record;
        receiver_ = std::move(receiver);
        if (!options_.test_script.empty()) bridge_script += "\n" + options_.test_script;
        script_ = to_utf16(bridge_script);

        Result<MainWindow> window =
            MainWindow::create(record_, [this](UINT message, WPARAM wparam, LPARAM lparam) {
                return on_message(message, wparam, lparam);
            });
        if (!window) return fail(window.error());
        window_ = std::move(window).value();
        set_dispatch_target(window_.handle());

        Result<void> started = start_web_view();
        if (!started) {
            // No window is left behind when the web view cannot be had.
            destroy_window();
            return started;
        }
        window_.show();
        shown_ = true;
        const Result<void> shown = show_page();
        if (!shown) {
            shown_ = false;
            destroy_window();
            return shown;
        }
        return {};
    }

    Result<void> run() override {
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (lost_web_view_) return fail(*lost_web_view_);
        return {};
    }

    void dispatch(std::function<void()> task) override {
        std::lock_guard lock(queue_mutex_);
        queue_.push_back(std::move(task));
        // One posted message drains the whole queue, so tasks keep their order.
        if (queue_.size() == 1 && dispatch_target_)
            PostMessageW(dispatch_target_, kDispatchMessage, 0, 0);
    }

    // Answers and events go to the page in batches (see ScriptBatch): the
    // next batch leaves when the runtime reports the one before it done.
    void evaluate_script(const std::string& script) override {
        if (!webview_ || closing_) return;
        scripts_.add(script);
        send_scripts();
    }

    void minimize() override {
        if (window_) ShowWindow(window_.handle(), SW_MINIMIZE);
    }

    // Usually asked from inside the runtime's message callback, and closing
    // the web view runs messages of its own, in which a second request may
    // arrive: the close is done later, from the window's queue, once.
    void close() override {
        if (!window_ || closing_) return;
        closing_ = true;
        PostMessageW(window_.handle(), kCloseMessage, 0, 0);
    }

    void start_dragging() override {
        // The press arrived through the page; if the button is still down the
        // window follows the pointer as if its caption had been grabbed.
        const int primary = GetSystemMetrics(SM_SWAPBUTTON) ? VK_RBUTTON : VK_LBUTTON;
        if (!window_ || !(GetAsyncKeyState(primary) & 0x8000)) return;
        POINT cursor{};
        GetCursorPos(&cursor);
        ReleaseCapture();
        PostMessageW(window_.handle(), WM_NCLBUTTONDOWN, HTCAPTION,
                     MAKELPARAM(static_cast<short>(cursor.x), static_cast<short>(cursor.y)));
    }

    WindowState window_state() override { return read_window_state(window_.handle(), record_); }

private:
    // Makes the web view; when the runtime fails in a way a new attempt may
    // cure, tries once more from the runtime's discovery on (an update may
    // have replaced the version the first attempt found).
    Result<void> start_web_view() {
        Attempt first = attempt_web_view();
        if (first.result || !worth_retrying(first.code)) return first.result;
        discard_web_view();
        return attempt_web_view().result;
    }

    // Finds and loads the runtime, creates the environment, the controller
    // and the web view, and configures them. Creation is asynchronous: this
    // runs the window's messages until it has finished or failed.
    Attempt attempt_web_view() {
        Result<InstalledRuntime> runtime = find_runtime(startup_.runtime);
        if (!runtime) return {fail(runtime.error())};
        record_web_view_runtime("WebView2 " + to_utf8(runtime->version));
        Result<RuntimeLibrary> library = load_runtime(runtime.value());
        if (!library) return {fail(library.error())};
        // Every library loaded stays until the host goes: the runtime may
        // still run code of an earlier one for an attempt that failed.
        libraries_.push_back(std::move(library).value());
        RuntimeLibrary& loaded = libraries_.back();

        std::optional<std::wstring> profile = startup_.profile_folder;
        if (!profile) {
            const std::optional<std::string> local =
                platform::known_folder(platform::KnownFolder::LocalAppData);
            if (!local)
                return {fail(std::string(kNoProfileFolderText) +
                             ": the local application data folder is unknown")};
            profile = to_utf16(*local) + L"\\" + to_utf16(kIdentifier) + L"\\" + kProfileFolderName;
        }
        // The runtime makes the folder's content; the folder itself is ours.
        const Result<void> made = platform::create_directories(to_utf8(*profile));
        if (!made) return {fail(std::string(kNoProfileFolderText) + ": " + made.error())};

        // Shared with the handlers, which the runtime may still call after
        // this function has given up; a handler of an earlier attempt
        // changes nothing.
        const unsigned attempt = ++attempts_;
        auto outcome = std::make_shared<std::optional<Attempt>>();
        auto finish = [outcome](Result<void> result, HRESULT code = S_OK) {
            if (!*outcome) *outcome = Attempt{std::move(result), code};
        };

        auto on_controller =
            Handler<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, HRESULT,
                    ICoreWebView2Controller*>::make([this, attempt,
                                                     finish](HRESULT result,
                                                             ICoreWebView2Controller* controller) {
                if (attempt != attempts_) return S_OK;
                if (FAILED(result) || !controller) {
                    const HRESULT code = FAILED(result) ? result : E_POINTER;
                    finish(fail(hresult_text("cannot create the web view", code)), code);
                    return S_OK;
                }
                controller_ = ComPtr<ICoreWebView2Controller>::share(controller);
                finish(configure_web_view());
                return S_OK;
            });
        auto on_environment =
            Handler<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, HRESULT,
                    ICoreWebView2Environment*>::make([this, attempt, finish,
                                                      on_controller](
                                                         HRESULT result,
                                                         ICoreWebView2Environment* environment) {
                if (attempt != attempts_) return S_OK;
                if (FAILED(result) || !environment) {
                    const HRESULT code = FAILED(result) ? result : E_POINTER;
                    finish(fail(hresult_text("cannot start the WebView2 runtime", code)), code);
                    return S_OK;
                }
                environment_ = ComPtr<ICoreWebView2Environment>::share(environment);
                const HRESULT started = environment_->CreateCoreWebView2Controller(
                    window_.handle(), on_controller.get());
                if (FAILED(started))
                    finish(fail(hresult_text("cannot create the web view", started)), started);
                return S_OK;
            });

        const HRESULT started = loaded.create_environment(*profile, on_environment.get());
        if (FAILED(started))
            return {fail(hresult_text("cannot start the WebView2 runtime", started)), started};

        if (!pump_until([&] { return outcome->has_value(); })) return {fail(kWindowClosedText)};
        // Script injection is asynchronous too; the page is loaded only once
        // the bridge is in place.
        return std::move(**outcome);
    }

    // Lets go of the web view (a failed attempt's, or one whose browser
    // process is gone), and of the scripts meant for its page.
    void discard_web_view() {
        webview_.reset();
        if (controller_) controller_->Close();
        controller_.reset();
        environment_.reset();
        forget_page_scripts();
    }

    // The settings, the page's content, the bridge and the navigation rules.
    // Waits for the bridge script to be registered before it answers.
    Result<void> configure_web_view() {
        HRESULT result = controller_->get_CoreWebView2(webview_.put());
        if (FAILED(result) || !webview_)
            return fail(
                hresult_text("cannot reach the web view", FAILED(result) ? result : E_POINTER));
        ++web_view_generation_;
        resize_to_window();

        if (record_.transparent) {
            if (auto controller2 = controller_.as<ICoreWebView2Controller2>()) {
                COREWEBVIEW2_COLOR clear{0, 0, 0, 0};  // alpha first: fully transparent
                controller2->put_DefaultBackgroundColor(clear);
            }
        }

        ComPtr<ICoreWebView2Settings> settings;
        if (SUCCEEDED(webview_->get_Settings(settings.put())) && settings) {
            settings->put_IsScriptEnabled(TRUE);
            settings->put_IsWebMessageEnabled(TRUE);
            settings->put_AreDefaultScriptDialogsEnabled(TRUE);
            settings->put_AreDevToolsEnabled(FALSE);
            settings->put_AreDefaultContextMenusEnabled(FALSE);
            settings->put_IsZoomControlEnabled(record_.zoom_hotkeys ? TRUE : FALSE);
            settings->put_IsStatusBarEnabled(FALSE);
            // Reload, find, print and zoom keys belong to a browser, not to an installer.
            if (auto settings3 = settings.as<ICoreWebView2Settings3>())
                settings3->put_AreBrowserAcceleratorKeysEnabled(FALSE);
            if (auto settings4 = settings.as<ICoreWebView2Settings4>()) {
                settings4->put_IsGeneralAutofillEnabled(FALSE);
                settings4->put_IsPasswordAutosaveEnabled(FALSE);
            }
            if (auto settings5 = settings.as<ICoreWebView2Settings5>())
                settings5->put_IsPinchZoomEnabled(FALSE);
            if (auto settings6 = settings.as<ICoreWebView2Settings6>())
                settings6->put_IsSwipeNavigationEnabled(FALSE);
        }

        const std::wstring filter = to_utf16(std::string(kWebViewOrigin) + "/*");
        result = webview_->AddWebResourceRequestedFilter(filter.c_str(),
                                                         COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
        if (FAILED(result)) return fail(hresult_text("cannot serve the installer page", result));

        EventRegistrationToken token{};
        webview_->add_WebResourceRequested(
            Handler<ICoreWebView2WebResourceRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebResourceRequestedEventArgs*>::
                make([this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                    serve(args);
                    return S_OK;
                }).get(),
            &token);
        webview_->add_WebMessageReceived(
            Handler<ICoreWebView2WebMessageReceivedEventHandler, ICoreWebView2*,
                    ICoreWebView2WebMessageReceivedEventArgs*>::
                make([this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) {
                    receive(args);
                    return S_OK;
                }).get(),
            &token);
        webview_->add_NavigationStarting(
            Handler<ICoreWebView2NavigationStartingEventHandler, ICoreWebView2*,
                    ICoreWebView2NavigationStartingEventArgs*>::
                make([](ICoreWebView2*, ICoreWebView2NavigationStartingEventArgs* args) {
                    // The window never leaves its own origin.
                    CoString uri;
                    if (FAILED(args->get_Uri(uri.put())) || !is_own_url(uri.utf8()))
                        args->put_Cancel(TRUE);
                    return S_OK;
                }).get(),
            &token);
        webview_->add_NewWindowRequested(
            Handler<ICoreWebView2NewWindowRequestedEventHandler, ICoreWebView2*,
                    ICoreWebView2NewWindowRequestedEventArgs*>::
                make([](ICoreWebView2*, ICoreWebView2NewWindowRequestedEventArgs* args) {
                    args->put_Handled(TRUE);  // no second window, ever
                    return S_OK;
                }).get(),
            &token);
        // Recovery runs from the window's queue, never inside the runtime's
        // callback; the generation tells a failure of an earlier web view.
        webview_->add_ProcessFailed(
            Handler<ICoreWebView2ProcessFailedEventHandler, ICoreWebView2*,
                    ICoreWebView2ProcessFailedEventArgs*>::
                make([this, alive = std::weak_ptr<char>(lifeline_),
                      generation = web_view_generation_](
                         ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
                    COREWEBVIEW2_PROCESS_FAILED_KIND kind{};
                    if (alive.expired() || FAILED(args->get_ProcessFailedKind(&kind)) ||
                        recovery_for(kind) == Recovery::None || !window_)
                        return S_OK;
                    PostMessageW(window_.handle(), kRecoverMessage,
                                 static_cast<WPARAM>(recovery_for(kind)),
                                 static_cast<LPARAM>(generation));
                    return S_OK;
                }).get(),
            &token);

        // The bridge runs at document start, before any script of the page.
        auto added = std::make_shared<std::optional<Result<void>>>();
        result = webview_->AddScriptToExecuteOnDocumentCreated(
            script_.c_str(),
            Handler<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, HRESULT,
                    LPCWSTR>::make([added](HRESULT outcome, LPCWSTR) {
                if (FAILED(outcome))
                    *added = fail(hresult_text("cannot add the bridge to the page", outcome));
                else
                    *added = Result<void>();
                return S_OK;
            }).get());
        if (FAILED(result)) return fail(hresult_text("cannot add the bridge to the page", result));
        if (!pump_until([&] { return added->has_value(); })) return fail(kWindowClosedText);
        return **added;
    }

    // Shows the web view in the shown window and loads the page into it.
    Result<void> show_page() {
        if (controller_) {
            controller_->put_IsVisible(TRUE);
            controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
        }
        const HRESULT navigated = webview_->Navigate(entry_url().c_str());
        if (FAILED(navigated))
            return fail(hresult_text("cannot load the installer page", navigated));
        return {};
    }

    std::wstring entry_url() const {
        return to_utf16(entry_address(record_.entry_url, kContentOrigin));
    }

    // The page's renderer ended or hangs: a new one gets the page afresh.
    // What was on its way to the old page is not waited for, and what waits
    // for it (answers to requests it can no longer take, events for its
    // listeners) is dropped; the new page subscribes anew and gets the events
    // from then on.
    void reload_page() {
        if (!webview_) return;
        forget_page_scripts();
        webview_->Navigate(entry_url().c_str());
    }

    // The browser process ended and took the web view with it: it is made
    // anew once; a second loss, or a failure to make it, ends the installer
    // as a start-up failure does.
    void recreate_web_view() {
        discard_web_view();
        if (recreated_) return give_up(kBrowserLostAgainText);
        recreated_ = true;
        Result<void> started = start_web_view();
        if (closing_) return;
        if (started) started = show_page();
        if (!started) give_up(std::string(kBrowserLostText) + started.error());
    }

    // Ends the event loop with the reason run() reports; no window remains.
    void give_up(std::string reason) {
        lost_web_view_ = std::move(reason);
        discard_web_view();
        destroy_window();  // WM_DESTROY ends the event loop
    }

    // The close asked for by close(): the web view and its controller are
    // let go of before the controller is closed, so that nothing reached
    // from the messages Close() runs finds them half closed.
    void finish_close() {
        ComPtr<ICoreWebView2Controller> controller = std::move(controller_);
        webview_.reset();
        forget_page_scripts();
        if (controller) controller->Close();
        controller.reset();
        destroy_window();  // WM_DESTROY ends the event loop
    }

    void send_scripts() {
        if (!webview_) return;
        const std::optional<std::string> batch = scripts_.take();
        if (!batch) return;
        auto done = Handler<ICoreWebView2ExecuteScriptCompletedHandler, HRESULT, LPCWSTR>::make(
            [this, alive = std::weak_ptr<char>(lifeline_), page = page_generation_](HRESULT,
                                                                                    LPCWSTR) {
                // A batch for a page that is gone holds nothing back.
                if (alive.expired() || page != page_generation_) return S_OK;
                scripts_.finished();
                send_scripts();
                return S_OK;
            });
        if (FAILED(webview_->ExecuteScript(to_utf16(*batch).c_str(), done.get())))
            scripts_.finished();  // never sent: it will not be reported done
    }

    void forget_page_scripts() {
        scripts_.reset();
        ++page_generation_;
    }

    // Runs the thread's messages until `done` holds; false when the loop was
    // told to quit first (the quit is passed on to the event loop).
    template <typename Done>
    static bool pump_until(Done done) {
        while (!done()) {
            MSG message;
            const BOOL got = GetMessageW(&message, nullptr, 0, 0);
            if (got <= 0) {
                if (got == 0) PostQuitMessage(static_cast<int>(message.wParam));
                return false;
            }
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        return true;
    }

    // Answers one request under the private origin from the embedded files.
    void serve(ICoreWebView2WebResourceRequestedEventArgs* args) {
        ComPtr<ICoreWebView2WebResourceRequest> request;
        CoString uri;
        if (FAILED(args->get_Request(request.put())) || !request ||
            FAILED(request->get_Uri(uri.put())))
            return;
        const std::string url = uri.utf8();
        if (!is_own_url(url) || !environment_) return;
        const ContentResponse content = respond_to(own_path(url));

        ComPtr<IStream> body = ComPtr<IStream>::adopt(
            SHCreateMemStream(reinterpret_cast<const BYTE*>(content.body.data()),
                              static_cast<UINT>(content.body.size())));
        ComPtr<ICoreWebView2WebResourceResponse> response;
        if (FAILED(environment_->CreateWebResourceResponse(
                body.get(), content.status, reason_phrase(content.status).c_str(),
                response_headers(content).c_str(), response.put())))
            return;
        args->put_Response(response.get());
    }

    // One message of the page; only our own page may talk to the host.
    void receive(ICoreWebView2WebMessageReceivedEventArgs* args) {
        CoString source;
        if (FAILED(args->get_Source(source.put())) || !is_own_url(source.utf8())) return;
        CoString message;
        if (FAILED(args->TryGetWebMessageAsString(message.put()))) return;
        if (receiver_) receiver_(message.utf8());
    }

    // The window that runs dispatched tasks; tasks queued before it existed
    // are run as soon as it does.
    void set_dispatch_target(HWND window) {
        std::lock_guard lock(queue_mutex_);
        dispatch_target_ = window;
        if (window && !queue_.empty()) PostMessageW(window, kDispatchMessage, 0, 0);
    }

    void destroy_window() {
        set_dispatch_target(nullptr);
        window_.destroy();
    }

    void resize_to_window() {
        if (!controller_ || !window_) return;
        RECT bounds{};
        GetClientRect(window_.handle(), &bounds);
        controller_->put_Bounds(bounds);
    }

    void run_queued() {
        std::deque<std::function<void()>> tasks;
        {
            std::lock_guard lock(queue_mutex_);
            tasks.swap(queue_);
        }
        for (auto& task : tasks) task();
    }

    std::optional<LRESULT> on_message(UINT message, WPARAM wparam, LPARAM lparam) {
        switch (message) {
            case kDispatchMessage:
                run_queued();
                return 0;
            case kCloseMessage:
                finish_close();
                return 0;
            case kRecoverMessage:
                // Only for the web view of the shown page, not for one
                // already replaced, and never while closing.
                if (!shown_ || closing_ || static_cast<unsigned>(lparam) != web_view_generation_)
                    return 0;
                if (static_cast<Recovery>(wparam) == Recovery::ReloadPage) reload_page();
                if (static_cast<Recovery>(wparam) == Recovery::RecreateWebView) recreate_web_view();
                return 0;
            case WM_SIZE:
                if (wparam != SIZE_MINIMIZED) resize_to_window();
                return std::nullopt;
            case WM_MOVE:
            case WM_MOVING:
                if (controller_) controller_->NotifyParentWindowPositionChanged();
                return std::nullopt;
            case WM_SETFOCUS:
                if (controller_)
                    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
                return std::nullopt;
            case WM_CLOSE:
                close();
                return 0;
            case WM_DESTROY:
                // Closing the shown window ends the event loop; the hidden
                // window of a failed start leaves the thread's queue alone.
                if (shown_) PostQuitMessage(0);
                return std::nullopt;
            default:
                return std::nullopt;
        }
    }

    StartupSettings startup_;
    ComApartment apartment_;
    // Declared before the COM objects they made, so that they are freed after them.
    std::vector<RuntimeLibrary> libraries_;
    WindowRecord record_;
    MessageReceiver receiver_;
    std::wstring script_;
    MainWindow window_;
    bool shown_ = false;
    bool closing_ = false;
    bool recreated_ = false;
    std::optional<std::string> lost_web_view_;  // why run() ended early
    unsigned attempts_ = 0;
    unsigned web_view_generation_ = 0;
    ComPtr<ICoreWebView2Environment> environment_;
    ComPtr<ICoreWebView2Controller> controller_;
    ComPtr<ICoreWebView2> webview_;
    ScriptBatch scripts_;
    unsigned page_generation_ = 0;  // a new one for each page the scripts go to
    // Handlers the runtime may call late check it before they touch the host.
    std::shared_ptr<char> lifeline_ = std::make_shared<char>();
    std::mutex queue_mutex_;
    std::deque<std::function<void()>> queue_;  // guarded by queue_mutex_
    HWND dispatch_target_ = nullptr;           // guarded by queue_mutex_
};

}  // namespace

Result<std::unique_ptr<WebViewHost>> make_webview2_host(HostOptions options,
                                                        StartupSettings startup) {
    auto host = std::make_unique<WebView2Host>(std::move(options), std::move(startup));
    const HRESULT apartment = host->apartment_result();
    if (FAILED(apartment)) return fail(hresult_text(kNoComText, apartment));
    return std::unique_ptr<WebViewHost>(std::move(host));
}

}  // namespace orlune::host::win32

namespace orlune::host {

Result<std::unique_ptr<WebViewHost>> make_webview_host(HostOptions options) {
    return win32::make_webview2_host(std::move(options), win32::StartupSettings{});
}

}  // namespace orlune::host
