// The launcher's own declarations of the WebView2 COM interfaces it uses, written from
// the published ABI (GA IIDs, slot order from slot 0). Interfaces are structs of pure
// virtual methods in slot order: no data, no destructor entries. Parameters of
// interfaces the launcher never uses are declared as IUnknown* (same size and passing).
#pragma once

#include <eventtoken.h>
#include <objbase.h>
#include <unknwn.h>
#include <windows.h>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"  // COM interfaces have no destructors

namespace mivo::webview2 {

// The calling convention that each slot has to share with the runtime. It is undefined after the
// last interface, so it does not reach the files that include this header.
#define MIVO_COM STDMETHODCALLTYPE

// Named ahead because the handlers below take pointers to interfaces that are defined after them.
struct ICoreWebView2;
struct ICoreWebView2Controller;
struct ICoreWebView2Environment;
struct ICoreWebView2Settings;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2ProcessFailedEventArgs;

// What failed, as ProcessFailed reports it (a 32-bit enum).
enum COREWEBVIEW2_PROCESS_FAILED_KIND : int {
  // The view is lost together with the browser process: it cannot be reloaded and has to be
  // created anew.
  COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED = 0,
  // The view itself survives this one, so Reload or a new Navigate can bring the page back.
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED = 1,
  COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE = 2,
  COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED = 3,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED = 4,
  COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED = 5,
  COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED = 6,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED = 7,
  COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED = 8,
  COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED = 9,
};

// Four separate bytes with alpha first, passed by value to put_DefaultBackgroundColor, so neither
// their order nor the size may change. Opaque red is {255, 255, 0, 0}, whereas GDI's COLORREF
// keeps red in its lowest byte. The runtime accepts an alpha of 0 or 255 and refuses the values
// between.
struct CoreWebView2Color {
  BYTE A;
  BYTE R;
  BYTE G;
  BYTE B;
};

// ---- Handlers the launcher implements: Invoke at slot 3 -------------------------------

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : IUnknown {
  // IUnknown fills slots 0 to 2 with QueryInterface, AddRef and Release, which puts Invoke at 3.
  // result is of use only when errorCode is a success, and needs an AddRef if it is kept after the
  // call returns.
  virtual HRESULT MIVO_COM Invoke(HRESULT errorCode, ICoreWebView2Environment* result) = 0;
};
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(HRESULT errorCode, ICoreWebView2Controller* result) = 0;
};
struct ICoreWebView2WebMessageReceivedEventHandler : IUnknown {
  // sender and args are lent for the length of the call, so whatever is needed from args has to be
  // read before returning.
  virtual HRESULT MIVO_COM Invoke(ICoreWebView2* sender,
                                  ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
// Serves the top-level event and the frame event alike. The arguments offer no deferral, so a
// navigation has to be cancelled before Invoke returns.
struct ICoreWebView2NavigationStartingEventHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(ICoreWebView2* sender,
                                  ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
// Called for failed navigations as well as successful ones, so the call alone is no sign of
// success; args tells which it was.
struct ICoreWebView2NavigationCompletedEventHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(ICoreWebView2* sender,
                                  ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
struct ICoreWebView2NewWindowRequestedEventHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(ICoreWebView2* sender,
                                  ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// id is what RemoveScriptToExecuteOnDocumentCreated takes. The text has to be copied if it is kept
// after the call.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(HRESULT errorCode, LPCWSTR id) = 0;
};
// The result is JSON text: a script that yields the string ok arrives with its quotation marks,
// and one that yields undefined arrives as the word null, not as a null pointer.
struct ICoreWebView2ExecuteScriptCompletedHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};
struct ICoreWebView2ProcessFailedEventHandler : IUnknown {
  virtual HRESULT MIVO_COM Invoke(ICoreWebView2* sender,
                                  ICoreWebView2ProcessFailedEventArgs* args) = 0;
};

// ---- Runtime interfaces ---------------------------------------------------------------

struct ICoreWebView2Environment : IUnknown {
  // Only starts the work. The controller arrives through the handler, called on the same thread
  // from its message loop, so that thread has to keep pumping messages.
  virtual HRESULT MIVO_COM CreateCoreWebView2Controller(
      HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
  // Declared to hold slot 4. Without it get_BrowserVersionString would move from slot 5 to 4, and
  // a call to it would reach the wrong function.
  virtual HRESULT MIVO_COM CreateWebResourceResponse(IUnknown* content, int statusCode,
                                                     LPCWSTR reasonPhrase, LPCWSTR headers,
                                                     IUnknown** response) = 0;
  // A text returned through LPWSTR* is allocated by the runtime and belongs to the caller, who
  // frees it with CoTaskMemFree. The same goes for the other getters of this form below.
  virtual HRESULT MIVO_COM get_BrowserVersionString(LPWSTR* versionInfo) = 0;
  // An add_ method fills in a token, and the matching remove_ takes it by value. Without the token
  // the handler cannot be unregistered.
  virtual HRESULT MIVO_COM add_NewBrowserVersionAvailable(IUnknown* handler,
                                                          EventRegistrationToken* token) = 0;
  virtual HRESULT MIVO_COM remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};

struct ICoreWebView2Controller : IUnknown {
  virtual HRESULT MIVO_COM get_IsVisible(BOOL* isVisible) = 0;      // 3
  virtual HRESULT MIVO_COM put_IsVisible(BOOL isVisible) = 0;       // 4
  virtual HRESULT MIVO_COM get_Bounds(RECT* bounds) = 0;            // 5
  // The rectangle is in the parent window's client coordinates. The view does not follow the
  // parent's size by itself, so a resize needs a new call.
  virtual HRESULT MIVO_COM put_Bounds(RECT bounds) = 0;             // 6
  virtual HRESULT MIVO_COM get_ZoomFactor(double* zoomFactor) = 0;  // 7
  virtual HRESULT MIVO_COM put_ZoomFactor(double zoomFactor) = 0;   // 8
  virtual HRESULT MIVO_COM add_ZoomFactorChanged(IUnknown* handler,
                                                 EventRegistrationToken* token) = 0;    // 9
  virtual HRESULT MIVO_COM remove_ZoomFactorChanged(EventRegistrationToken token) = 0;  // 10
  virtual HRESULT MIVO_COM SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;  // 11
  virtual HRESULT MIVO_COM MoveFocus(int reason) = 0;                                   // 12
  virtual HRESULT MIVO_COM add_MoveFocusRequested(IUnknown* handler,
                                                  EventRegistrationToken* token) = 0;    // 13
  virtual HRESULT MIVO_COM remove_MoveFocusRequested(EventRegistrationToken token) = 0;  // 14
  virtual HRESULT MIVO_COM add_GotFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT MIVO_COM remove_GotFocus(EventRegistrationToken token) = 0;  // 16
  virtual HRESULT MIVO_COM add_LostFocus(IUnknown* handler, EventRegistrationToken* token) = 0;
  virtual HRESULT MIVO_COM remove_LostFocus(EventRegistrationToken token) = 0;  // 18
  virtual HRESULT MIVO_COM add_AcceleratorKeyPressed(IUnknown* handler,
                                                     EventRegistrationToken* token) = 0;  // 19
  virtual HRESULT MIVO_COM remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
  virtual HRESULT MIVO_COM get_ParentWindow(HWND* parentWindow) = 0;            // 21
  virtual HRESULT MIVO_COM put_ParentWindow(HWND parentWindow) = 0;             // 22
  // Needed when the host window moves without a change of size, since the runtime places its own
  // popups and dialogs by the screen position it knows.
  virtual HRESULT MIVO_COM NotifyParentWindowPositionChanged() = 0;             // 23
  // Shuts the view down whatever references are left, so calls through pointers that are still
  // held can fail afterwards.
  virtual HRESULT MIVO_COM Close() = 0;                                         // 24
  // The pointer comes back with a reference added, which the caller has to Release; get_Settings
  // does likewise.
  virtual HRESULT MIVO_COM get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;  // 25
};

// To be reached by QueryInterface from a controller, not by a cast: an older runtime may lack it,
// and slot 26 would then lie beyond the end of its table.
struct ICoreWebView2Controller2 : ICoreWebView2Controller {
  virtual HRESULT MIVO_COM get_DefaultBackgroundColor(CoreWebView2Color* value) = 0;  // 26
  virtual HRESULT MIVO_COM put_DefaultBackgroundColor(CoreWebView2Color value) = 0;   // 27
};

struct ICoreWebView2 : IUnknown {
  virtual HRESULT MIVO_COM get_Settings(ICoreWebView2Settings** settings) = 0;  // 3
  virtual HRESULT MIVO_COM get_Source(LPWSTR* uri) = 0;                         // 4
  // S_OK means that the navigation was accepted, not that the page has loaded; the outcome comes
  // with NavigationCompleted.
  virtual HRESULT MIVO_COM Navigate(LPCWSTR uri) = 0;                           // 5
  // The text is limited to 2 MB. The resulting page has about:blank as its address, which matters
  // to code that checks where a message came from.
  virtual HRESULT MIVO_COM NavigateToString(LPCWSTR htmlContent) = 0;           // 6
  virtual HRESULT MIVO_COM add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                  EventRegistrationToken* token) = 0;       // 7
  virtual HRESULT MIVO_COM remove_NavigationStarting(EventRegistrationToken token) = 0;     // 8
  virtual HRESULT MIVO_COM add_ContentLoading(IUnknown* h, EventRegistrationToken* t) = 0;  // 9
  virtual HRESULT MIVO_COM remove_ContentLoading(EventRegistrationToken token) = 0;         // 10
  virtual HRESULT MIVO_COM add_SourceChanged(IUnknown* h, EventRegistrationToken* t) = 0;   // 11
  virtual HRESULT MIVO_COM remove_SourceChanged(EventRegistrationToken token) = 0;          // 12
  virtual HRESULT MIVO_COM add_HistoryChanged(IUnknown* h, EventRegistrationToken* t) = 0;  // 13
  virtual HRESULT MIVO_COM remove_HistoryChanged(EventRegistrationToken token) = 0;         // 14
  virtual HRESULT MIVO_COM add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* h,
                                                   EventRegistrationToken* t) = 0;        // 15
  virtual HRESULT MIVO_COM remove_NavigationCompleted(EventRegistrationToken token) = 0;  // 16
  // Frames are reported here and not through add_NavigationStarting, so a rule about which
  // addresses may load has to be registered with both to cover them.
  virtual HRESULT MIVO_COM add_FrameNavigationStarting(
      ICoreWebView2NavigationStartingEventHandler* h, EventRegistrationToken* token) = 0;  // 17
  virtual HRESULT MIVO_COM remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
  virtual HRESULT MIVO_COM add_FrameNavigationCompleted(IUnknown* h,
                                                        EventRegistrationToken* t) = 0;  // 19
  virtual HRESULT MIVO_COM remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
  virtual HRESULT MIVO_COM add_ScriptDialogOpening(IUnknown* h, EventRegistrationToken* t) = 0;
  virtual HRESULT MIVO_COM remove_ScriptDialogOpening(EventRegistrationToken token) = 0;  // 22
  virtual HRESULT MIVO_COM add_PermissionRequested(IUnknown* h, EventRegistrationToken* t) = 0;
  virtual HRESULT MIVO_COM remove_PermissionRequested(EventRegistrationToken token) = 0;  // 24
  virtual HRESULT MIVO_COM add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                             EventRegistrationToken* t) = 0;        // 25
  virtual HRESULT MIVO_COM remove_ProcessFailed(EventRegistrationToken token) = 0;  // 26
  // Asynchronous: a page whose navigation starts before the handler is called may load without the
  // script. Once added, the script runs in each new document, frames included, ahead of the page's
  // own scripts.
  virtual HRESULT MIVO_COM AddScriptToExecuteOnDocumentCreated(
      LPCWSTR javaScript,
      ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;  // 27
  virtual HRESULT MIVO_COM RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;     // 28
  virtual HRESULT MIVO_COM ExecuteScript(LPCWSTR javaScript,
                                         ICoreWebView2ExecuteScriptCompletedHandler* h) = 0;  // 29
  virtual HRESULT MIVO_COM CapturePreview(int imageFormat, IUnknown* imageStream,
                                          IUnknown* handler) = 0;                   // 30
  virtual HRESULT MIVO_COM Reload() = 0;                                            // 31
  // The text has to be valid JSON. The page receives the parsed value, so {"a":1} arrives as an
  // object; sent through PostWebMessageAsString it would arrive as a string of seven characters.
  virtual HRESULT MIVO_COM PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;      // 32
  virtual HRESULT MIVO_COM PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;  // 33
  virtual HRESULT MIVO_COM add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                  EventRegistrationToken* token) = 0;    // 34
  virtual HRESULT MIVO_COM remove_WebMessageReceived(EventRegistrationToken token) = 0;  // 35
  virtual HRESULT MIVO_COM CallDevToolsProtocolMethod(LPCWSTR methodName, LPCWSTR params,
                                                      IUnknown* handler) = 0;  // 36
  virtual HRESULT MIVO_COM get_BrowserProcessId(UINT32* value) = 0;            // 37
  virtual HRESULT MIVO_COM get_CanGoBack(BOOL* canGoBack) = 0;                 // 38
  virtual HRESULT MIVO_COM get_CanGoForward(BOOL* canGoForward) = 0;           // 39
  virtual HRESULT MIVO_COM GoBack() = 0;                                       // 40
  virtual HRESULT MIVO_COM GoForward() = 0;                                    // 41
  virtual HRESULT MIVO_COM GetDevToolsProtocolEventReceiver(LPCWSTR eventName,
                                                            IUnknown** receiver) = 0;  // 42
  virtual HRESULT MIVO_COM Stop() = 0;                                                 // 43
  // Unless a handler sets Handled or supplies a window, a page's window.open gets a popup of the
  // runtime's own, outside the host window.
  virtual HRESULT MIVO_COM add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                  EventRegistrationToken* token) = 0;    // 44
  // The runtime's table goes on past this slot. Calls go through that table, so trailing methods
  // can be left undeclared, but a struct derived from this one would then number its own slots
  // wrongly. Further methods have to be added here in order, without gaps.
  virtual HRESULT MIVO_COM remove_NewWindowRequested(EventRegistrationToken token) = 0;  // 45
};

// A setting changed while a page is open applies from the next top-level navigation, so settings
// belong before the first Navigate.
struct ICoreWebView2Settings : IUnknown {
  virtual HRESULT MIVO_COM get_IsScriptEnabled(BOOL* value) = 0;                 // 3
  virtual HRESULT MIVO_COM put_IsScriptEnabled(BOOL value) = 0;                  // 4
  virtual HRESULT MIVO_COM get_IsWebMessageEnabled(BOOL* value) = 0;             // 5
  // Off cuts both directions: PostWebMessageAsJson and PostWebMessageAsString fail, and the page
  // cannot post.
  virtual HRESULT MIVO_COM put_IsWebMessageEnabled(BOOL value) = 0;              // 6
  virtual HRESULT MIVO_COM get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;  // 7
  virtual HRESULT MIVO_COM put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;   // 8
  virtual HRESULT MIVO_COM get_IsStatusBarEnabled(BOOL* value) = 0;              // 9
  virtual HRESULT MIVO_COM put_IsStatusBarEnabled(BOOL value) = 0;               // 10
  virtual HRESULT MIVO_COM get_AreDevToolsEnabled(BOOL* value) = 0;              // 11
  virtual HRESULT MIVO_COM put_AreDevToolsEnabled(BOOL value) = 0;               // 12
  virtual HRESULT MIVO_COM get_AreDefaultContextMenusEnabled(BOOL* value) = 0;   // 13
  virtual HRESULT MIVO_COM put_AreDefaultContextMenusEnabled(BOOL value) = 0;    // 14
  virtual HRESULT MIVO_COM get_AreHostObjectsAllowed(BOOL* value) = 0;           // 15
  virtual HRESULT MIVO_COM put_AreHostObjectsAllowed(BOOL value) = 0;            // 16
  virtual HRESULT MIVO_COM get_IsZoomControlEnabled(BOOL* value) = 0;            // 17
  virtual HRESULT MIVO_COM put_IsZoomControlEnabled(BOOL value) = 0;             // 18
  virtual HRESULT MIVO_COM get_IsBuiltInErrorPageEnabled(BOOL* value) = 0;       // 19
  // Off leaves a blank page after a failed navigation, so the failure has to be noticed through
  // NavigationCompleted.
  virtual HRESULT MIVO_COM put_IsBuiltInErrorPageEnabled(BOOL value) = 0;        // 20
};

// Inheriting keeps slots 3 to 20 in place and adds from 21. QueryInterface on the settings object
// tells whether the installed runtime has it.
struct ICoreWebView2Settings2 : ICoreWebView2Settings {
  virtual HRESULT MIVO_COM get_UserAgent(LPWSTR* value) = 0;  // 21
  virtual HRESULT MIVO_COM put_UserAgent(LPCWSTR value) = 0;  // 22
};

struct ICoreWebView2Settings3 : ICoreWebView2Settings2 {
  virtual HRESULT MIVO_COM get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;  // 23
  // Off blocks browser shortcuts such as reload and find, while the keys for editing text keep
  // working.
  virtual HRESULT MIVO_COM put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;   // 24
};

struct ICoreWebView2WebMessageReceivedEventArgs : IUnknown {
  // The address of the document that posted the message. After a navigation this can be another
  // site than the one the host opened, so it has to be checked before the message is acted on.
  virtual HRESULT MIVO_COM get_Source(LPWSTR* source) = 0;                 // 3
  virtual HRESULT MIVO_COM get_WebMessageAsJson(LPWSTR* json) = 0;         // 4
  // Fails when the page posted something other than a string: postMessage({a: 1}) can be read only
  // with get_WebMessageAsJson, which in turn returns a string with its quotation marks.
  virtual HRESULT MIVO_COM TryGetWebMessageAsString(LPWSTR* message) = 0;  // 5
};

struct ICoreWebView2NavigationStartingEventArgs : IUnknown {
  virtual HRESULT MIVO_COM get_Uri(LPWSTR* uri) = 0;                    // 3
  virtual HRESULT MIVO_COM get_IsUserInitiated(BOOL* value) = 0;        // 4
  // A redirect raises the event again for the same navigation, so an address check in the handler
  // sees the new target and not only the first address.
  virtual HRESULT MIVO_COM get_IsRedirected(BOOL* value) = 0;           // 5
  virtual HRESULT MIVO_COM get_RequestHeaders(IUnknown** headers) = 0;  // 6
  virtual HRESULT MIVO_COM get_Cancel(BOOL* cancel) = 0;                // 7
  virtual HRESULT MIVO_COM put_Cancel(BOOL cancel) = 0;                 // 8
  // The same number comes back in ICoreWebView2NavigationCompletedEventArgs, which pairs an end
  // with its start when one navigation replaces another.
  virtual HRESULT MIVO_COM get_NavigationId(UINT64* id) = 0;            // 9
};

// IsSuccess is FALSE for an error page or a stopped navigation.
struct ICoreWebView2NavigationCompletedEventArgs : IUnknown {
  virtual HRESULT MIVO_COM get_IsSuccess(BOOL* success) = 0;     // 3
  virtual HRESULT MIVO_COM get_WebErrorStatus(int* status) = 0;  // 4
  virtual HRESULT MIVO_COM get_NavigationId(UINT64* id) = 0;     // 5
};

// Here put_ comes before get_, unlike elsewhere.
struct ICoreWebView2NewWindowRequestedEventArgs : IUnknown {
  virtual HRESULT MIVO_COM get_Uri(LPWSTR* uri) = 0;                      // 3
  // Swapping this line with the next would still compile, and a call to either would then reach
  // the other function.
  virtual HRESULT MIVO_COM put_NewWindow(ICoreWebView2* newWindow) = 0;   // 4
  virtual HRESULT MIVO_COM get_NewWindow(ICoreWebView2** newWindow) = 0;  // 5
  // TRUE without a new window keeps the runtime from opening one, and the host can then deal with
  // the address itself.
  virtual HRESULT MIVO_COM put_Handled(BOOL handled) = 0;                 // 6
  virtual HRESULT MIVO_COM get_Handled(BOOL* handled) = 0;                // 7
  virtual HRESULT MIVO_COM get_IsUserInitiated(BOOL* value) = 0;          // 8
  virtual HRESULT MIVO_COM GetDeferral(IUnknown** deferral) = 0;          // 9
  virtual HRESULT MIVO_COM get_WindowFeatures(IUnknown** value) = 0;      // 10
};

struct ICoreWebView2ProcessFailedEventArgs : IUnknown {
  virtual HRESULT MIVO_COM get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) = 0;  // 3
};

#undef MIVO_COM

// ---- Interface identifiers (GA SDK) ---------------------------------------------------

template <typename Interface>
inline constexpr GUID kIid{};

// COM's own root interface, defined here like the rest: the toolchain's libuuid would bring
// its whole table of identifiers along for this one.
template <>
inline constexpr GUID kIid<IUnknown> = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

// The id is found from the interface's type, which keeps the id given to QueryInterface in step
// with the pointer it fills. An interface without a specialization still compiles but gets the
// primary template's empty GUID, so a new interface needs an entry here.
template <>
inline constexpr GUID kIid<ICoreWebView2Environment> = {
    0xB96D755E, 0x0319, 0x4E92, {0xA2, 0x96, 0x23, 0x43, 0x6F, 0x46, 0xA1, 0xFC}};
template <>
inline constexpr GUID kIid<ICoreWebView2Controller> = {
    0x4D00C0D1, 0x9434, 0x4EB6, {0x80, 0x78, 0x86, 0x97, 0xA5, 0x60, 0x33, 0x4F}};
// Separate from the base controller's id: success in asking for the base says nothing about
// whether slots 26 and 27 exist.
template <>
inline constexpr GUID kIid<ICoreWebView2Controller2> = {
    0xC979903E, 0xD4CA, 0x4228, {0x92, 0xEB, 0x47, 0xEE, 0x3F, 0xA9, 0x6E, 0xAB}};
template <>
inline constexpr GUID kIid<ICoreWebView2> = {
    0x76ECEACB, 0x0462, 0x4D94, {0xAC, 0x83, 0x42, 0x3A, 0x67, 0x93, 0x77, 0x5E}};
template <>
inline constexpr GUID kIid<ICoreWebView2Settings> = {
    0xE562E4F0, 0xD7FA, 0x43AC, {0x8D, 0x71, 0xC0, 0x51, 0x50, 0x49, 0x9F, 0x00}};
template <>
inline constexpr GUID kIid<ICoreWebView2Settings2> = {
    0xEE9A0F68, 0xF46C, 0x4E32, {0xAC, 0x23, 0xEF, 0x8C, 0xAC, 0x22, 0x4D, 0x2A}};
template <>
inline constexpr GUID kIid<ICoreWebView2Settings3> = {
    0xFDB5AB74, 0xAF33, 0x4854, {0x84, 0xF0, 0x0A, 0x63, 0x1D, 0xEB, 0x5E, 0xBA}};
template <>
inline constexpr GUID kIid<ICoreWebView2WebMessageReceivedEventArgs> = {
    0x0F99A40C, 0xE962, 0x4207, {0x9E, 0x92, 0xE3, 0xD5, 0x42, 0xEF, 0xF8, 0x49}};
template <>
inline constexpr GUID kIid<ICoreWebView2NavigationStartingEventArgs> = {
    0x5B495469, 0xE119, 0x438A, {0x9B, 0x18, 0x76, 0x04, 0xF2, 0x5F, 0x2E, 0x49}};
template <>
inline constexpr GUID kIid<ICoreWebView2NewWindowRequestedEventArgs> = {
    0x34ACB11C, 0xFC37, 0x4418, {0x91, 0x32, 0xF9, 0xC2, 0x1D, 0x1E, 0xAF, 0xB9}};
// Handler ids work the other way round: the runtime may ask an object of the launcher's for this
// one, so that object's QueryInterface has to answer to it as well as to IUnknown's.
template <>
inline constexpr GUID kIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler> = {
    0x4E8A3389, 0xC9D8, 0x4BD2, {0xB6, 0xB5, 0x12, 0x4F, 0xEE, 0x6C, 0xC1, 0x4D}};
template <>
inline constexpr GUID kIid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> = {
    0x6C4819F3, 0xC9B7, 0x4260, {0x81, 0x27, 0xC9, 0xF5, 0xBD, 0xE7, 0xF6, 0x8C}};
template <>
inline constexpr GUID kIid<ICoreWebView2WebMessageReceivedEventHandler> = {
    0x57213F19, 0x00E6, 0x49FA, {0x8E, 0x07, 0x89, 0x8E, 0xA0, 0x1E, 0xCB, 0xD2}};
template <>
inline constexpr GUID kIid<ICoreWebView2NavigationStartingEventHandler> = {
    0x9ADBE429, 0xF36D, 0x432B, {0x9D, 0xDC, 0xF8, 0x88, 0x1F, 0xBD, 0x76, 0xE3}};
template <>
inline constexpr GUID kIid<ICoreWebView2NavigationCompletedEventHandler> = {
    0xD33A35BF, 0x1C49, 0x4F98, {0x93, 0xAB, 0x00, 0x6E, 0x05, 0x33, 0xFE, 0x1C}};
// An event's arguments and its handler are separate interfaces with separate ids, and exchanging
// the two values would still compile.
template <>
inline constexpr GUID kIid<ICoreWebView2NavigationCompletedEventArgs> = {
    0x30D68B7D, 0x20D9, 0x4752, {0xA9, 0xCA, 0xEC, 0x84, 0x48, 0xFB, 0xB5, 0xC1}};
template <>
inline constexpr GUID kIid<ICoreWebView2NewWindowRequestedEventHandler> = {
    0xD4C185FE, 0xC81C, 0x4989, {0x97, 0xAF, 0x2D, 0x3F, 0xA7, 0xAB, 0x56, 0x51}};
template <>
inline constexpr GUID kIid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler> = {
    0xB99369F3, 0x9B11, 0x47B5, {0xBC, 0x6F, 0x8E, 0x78, 0x95, 0xFC, 0xEA, 0x17}};
template <>
inline constexpr GUID kIid<ICoreWebView2ExecuteScriptCompletedHandler> = {
    0x49511172, 0xCC67, 0x4BCA, {0x99, 0x23, 0x13, 0x71, 0x12, 0xF4, 0xC4, 0xCC}};

// A typed event takes a handler struct, an arguments struct and an id for each, and the compiler
// does not notice when one of the ids is left out.
template <>
inline constexpr GUID kIid<ICoreWebView2ProcessFailedEventHandler> = {
    0x79E0AEA4, 0x990B, 0x42D9, {0xAA, 0x1D, 0x0F, 0xCC, 0x2E, 0x5B, 0xC7, 0xF1}};
template <>
inline constexpr GUID kIid<ICoreWebView2ProcessFailedEventArgs> = {
    0x8155A9A4, 0x1474, 0x4A86, {0x8C, 0xAE, 0x15, 0x1B, 0x0F, 0xA6, 0xB8, 0xCA}};

}  // namespace mivo::webview2

#pragma GCC diagnostic pop
