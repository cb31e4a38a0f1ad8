/*
 * Gives C++ callers a binary picture of the browser runtime: pure virtual structs whose slot
 * positions, argument sizes and ids are the contract, with no code behind them here. Control
 * starts at the loader function at the end, which reports an environment to a handler. The
 * environment makes a controller, the controller hands out the web view, and the view leads to
 * settings, profile and events. Asynchronous results and events come back through handler objects
 * with a single Invoke. A numbered interface continues the slots of its base, so adding, dropping
 * or moving a method shifts what follows it.
 */
#pragma once
// Our own declarations of the WebView2 Win32 COM interfaces the shell uses, under the SDK's
// names and signatures, for builds without the WebView2 SDK. Include `webview2_abi/webview2.hpp`
// rather than this file: it takes the SDK's header when one is on the include path.
//
// Only the interfaces the shell calls (and the ones it needs to reach them) are declared. Each
// interface lists every method of its vtable in the SDK's order, because a runtime object is
// called by slot: a method the shell never calls still occupies its slot, so it is declared with
// its real signature, using incomplete types for the interfaces we never touch. Versioned
// interfaces derive from their predecessor, as in the SDK, and are reached only by
// QueryInterface with their IID.

#include <objidl.h>
#include <unknwn.h>
#include <windows.h>

#include <cstddef>

// ---------------------------------------------------------------------------------------------
// Plain types

// EventToken.h of the Windows SDK; MinGW does not ship it.
#ifndef WEBVIEW2_ABI_EVENT_REGISTRATION_TOKEN
#define WEBVIEW2_ABI_EVENT_REGISTRATION_TOKEN
// An add_ method writes this receipt through a pointer and the matching remove_ method takes it
// back by value. Callers have to keep it as long as they may want to unsubscribe, and should treat
// the number as opaque. The macro guard around the definition lets another header that defines the
// same macro supply the type first.
typedef struct EventRegistrationToken {
    __int64 value;
} EventRegistrationToken;
#endif

// The byte order in memory is the declaration order, which matters when a colour starts out as one
// packed number. Copying the little-endian value 0x11223344 over this struct would put 0x44 in A
// and 0x11 in B, so fill the fields one by one. Brace initialisation follows the same order, A
// first.
typedef struct COREWEBVIEW2_COLOR {
    BYTE A;
    BYTE R;
    BYTE G;
    BYTE B;
} COREWEBVIEW2_COLOR;

// Both are passed by value across the vtable: their layout is part of the ABI.
static_assert(sizeof(EventRegistrationToken) == 8);
// Size 4 with A at offset 0 and B at offset 3 rules out padding and leaves bytes 1 and 2 for R and
// G. The order of those two rests on the declaration alone, as the assertion does not test it.
static_assert(sizeof(COREWEBVIEW2_COLOR) == 4 && offsetof(COREWEBVIEW2_COLOR, A) == 0 &&
              offsetof(COREWEBVIEW2_COLOR, B) == 3);

// The argument of the controller's MoveFocus. NEXT and PREVIOUS are for keyboard traversal into
// the view, so that focus lands on the first or last element of the page as a Tab or Shift+Tab
// user expects; PROGRAMMATIC is for focus that has no direction.
typedef enum COREWEBVIEW2_MOVE_FOCUS_REASON {
    COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC = 0,
    COREWEBVIEW2_MOVE_FOCUS_REASON_NEXT = 1,
    COREWEBVIEW2_MOVE_FOCUS_REASON_PREVIOUS = 2,
} COREWEBVIEW2_MOVE_FOCUS_REASON;

// These are consecutive numbers, not bits, so they cannot be combined in one filter: IMAGE | MEDIA
// is 3 | 4 = 7, which is XML_HTTP_REQUEST. To watch two contexts, add two filters. ALL is the
// wildcard for filters, while get_ResourceContext on the event arguments tells which kind of
// request was caught.
typedef enum COREWEBVIEW2_WEB_RESOURCE_CONTEXT {
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL = 0,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT = 1,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_STYLESHEET = 2,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_IMAGE = 3,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MEDIA = 4,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FONT = 5,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SCRIPT = 6,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_XML_HTTP_REQUEST = 7,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_FETCH = 8,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_TEXT_TRACK = 9,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_EVENT_SOURCE = 10,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_WEBSOCKET = 11,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_MANIFEST = 12,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_SIGNED_EXCHANGE = 13,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_PING = 14,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_CSP_VIOLATION_REPORT = 15,
    COREWEBVIEW2_WEB_RESOURCE_CONTEXT_OTHER = 16,
} COREWEBVIEW2_WEB_RESOURCE_CONTEXT;

// Unlike the resource contexts these are bits and may be joined: DOCUMENT | SERVICE_WORKER is 0x1
// | 0x4 = 0x5. In C++ the result of | is an integer, so it needs a cast back to the enum before it
// is passed on. The cast on ALL turns 0xFFFFFFFF into -1, which keeps the enumerators within a
// signed 32-bit int and still has every bit set, so ALL & 0x4 gives 0x4.
typedef enum COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS {
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_NONE = 0,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_DOCUMENT = 0x1,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SHARED_WORKER = 0x2,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_SERVICE_WORKER = 0x4,
    COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS_ALL = static_cast<int>(0xFFFFFFFF),
} COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS;

// Shared by the permission event and by the profile's stored permission settings. The runtime may
// report a number above 6, which has no name here, so a switch over this type needs a default
// branch that picks a deliberate answer.
typedef enum COREWEBVIEW2_PERMISSION_KIND {
    COREWEBVIEW2_PERMISSION_KIND_UNKNOWN_PERMISSION = 0,
    COREWEBVIEW2_PERMISSION_KIND_MICROPHONE = 1,
    COREWEBVIEW2_PERMISSION_KIND_CAMERA = 2,
    COREWEBVIEW2_PERMISSION_KIND_GEOLOCATION = 3,
    COREWEBVIEW2_PERMISSION_KIND_NOTIFICATIONS = 4,
    COREWEBVIEW2_PERMISSION_KIND_OTHER_SENSORS = 5,
    COREWEBVIEW2_PERMISSION_KIND_CLIPBOARD_READ = 6,
} COREWEBVIEW2_PERMISSION_KIND;

// DEFAULT is zero and is not a refusal: it leaves the decision to the browser's own handling,
// which may show a prompt. A host that wants to block a request has to write DENY explicitly.
typedef enum COREWEBVIEW2_PERMISSION_STATE {
    COREWEBVIEW2_PERMISSION_STATE_DEFAULT = 0,
    COREWEBVIEW2_PERMISSION_STATE_ALLOW = 1,
    COREWEBVIEW2_PERMISSION_STATE_DENY = 2,
} COREWEBVIEW2_PERMISSION_STATE;

// Set on the profile, not on a single view. AUTO follows the system setting; the other two
// override what pages see in their prefers-color-scheme media queries.
typedef enum COREWEBVIEW2_PREFERRED_COLOR_SCHEME {
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME_AUTO = 0,
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME_LIGHT = 1,
    COREWEBVIEW2_PREFERRED_COLOR_SCHEME_DARK = 2,
} COREWEBVIEW2_PREFERRED_COLOR_SCHEME;

// Test for COMPLETED by equality. A check for "not zero" would also accept INTERRUPTED, which is
// 1, and so report a failed or cancelled download as finished. An interrupted download may move
// back to IN_PROGRESS if it can be resumed.
typedef enum COREWEBVIEW2_DOWNLOAD_STATE {
    COREWEBVIEW2_DOWNLOAD_STATE_IN_PROGRESS = 0,
    COREWEBVIEW2_DOWNLOAD_STATE_INTERRUPTED = 1,
    COREWEBVIEW2_DOWNLOAD_STATE_COMPLETED = 2,
} COREWEBVIEW2_DOWNLOAD_STATE;

// Sets the direction in which the loader walks the release channels when it looks for a browser.
// It works together with the channel mask below: the mask says which channels are candidates, this
// value says which end is tried first.
typedef enum COREWEBVIEW2_CHANNEL_SEARCH_KIND {
    COREWEBVIEW2_CHANNEL_SEARCH_KIND_MOST_STABLE = 0,
    COREWEBVIEW2_CHANNEL_SEARCH_KIND_LEAST_STABLE = 1,
} COREWEBVIEW2_CHANNEL_SEARCH_KIND;

// A bit mask: STABLE | DEV is 0x1 | 0x4 = 0x5 and leaves BETA and CANARY out. As with other
// unscoped enums, the joined value is an integer and must be cast back before it goes to
// put_ReleaseChannels.
typedef enum COREWEBVIEW2_RELEASE_CHANNELS {
    COREWEBVIEW2_RELEASE_CHANNELS_NONE = 0,
    COREWEBVIEW2_RELEASE_CHANNELS_STABLE = 0x1,
    COREWEBVIEW2_RELEASE_CHANNELS_BETA = 0x2,
    COREWEBVIEW2_RELEASE_CHANNELS_DEV = 0x4,
    COREWEBVIEW2_RELEASE_CHANNELS_CANARY = 0x8,
} COREWEBVIEW2_RELEASE_CHANNELS;

// An environment-wide choice, read from the options object while the environment is being created,
// so it cannot be switched later for one view.
typedef enum COREWEBVIEW2_SCROLLBAR_STYLE {
    COREWEBVIEW2_SCROLLBAR_STYLE_DEFAULT = 0,
    COREWEBVIEW2_SCROLLBAR_STYLE_FLUENT_OVERLAY = 1,
} COREWEBVIEW2_SCROLLBAR_STYLE;

// Names zero alone, yet the type has to be complete because get_WebErrorStatus writes one through
// a pointer. The runtime reports other numbers for specific failures; treat them as plain codes,
// for example by logging the integer.
typedef enum COREWEBVIEW2_WEB_ERROR_STATUS {
    COREWEBVIEW2_WEB_ERROR_STATUS_UNKNOWN = 0,
} COREWEBVIEW2_WEB_ERROR_STATUS;

// Enumerations that only appear in the signatures of methods the shell never calls; their
// values are not needed.
typedef enum COREWEBVIEW2_BOUNDS_MODE : int {} COREWEBVIEW2_BOUNDS_MODE;
// The fixed underlying type makes each of these a complete 4-byte type although it has no
// enumerators. That gives by-value arguments and out parameters the right size, and any int can be
// held without leaving the range of the enum. A caller that ever needs a value has to cast a
// number or add the enumerator.
typedef enum COREWEBVIEW2_BROWSING_DATA_KINDS : int {} COREWEBVIEW2_BROWSING_DATA_KINDS;
typedef enum COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND : int {} COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND;
typedef enum COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT
    : int {} COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT;
typedef enum COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON : int {} COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON;
typedef enum COREWEBVIEW2_FAVICON_IMAGE_FORMAT : int {} COREWEBVIEW2_FAVICON_IMAGE_FORMAT;
typedef enum COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND : int {} COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND;
typedef enum COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL : int {} COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL;
typedef enum COREWEBVIEW2_PDF_TOOLBAR_ITEMS : int {} COREWEBVIEW2_PDF_TOOLBAR_ITEMS;
typedef enum COREWEBVIEW2_PRINT_DIALOG_KIND : int {} COREWEBVIEW2_PRINT_DIALOG_KIND;
typedef enum COREWEBVIEW2_SHARED_BUFFER_ACCESS : int {} COREWEBVIEW2_SHARED_BUFFER_ACCESS;
typedef enum COREWEBVIEW2_TRACKING_PREVENTION_LEVEL : int {} COREWEBVIEW2_TRACKING_PREVENTION_LEVEL;

// ---------------------------------------------------------------------------------------------
// Interfaces we never call, named in the signatures of slots we must still declare

struct ICoreWebView2AcceleratorKeyPressedEventHandler;
// A pointer to an incomplete type has a known size, which is enough for a slot's signature. The
// compiler does not know that these types derive from IUnknown, so such a pointer cannot be
// converted to IUnknown*, released or held in a live ComPtr. Moving one of them into use means
// giving it a full definition and an interface id.
struct ICoreWebView2BasicAuthenticationRequestedEventHandler;
// This one does reach handler code, as the result of adding an extension. With no definition, the
// callback can compare the pointer with null but cannot ask the extension for its name or id.
struct ICoreWebView2BrowserExtension;
struct ICoreWebView2BrowserProcessExitedEventHandler;
struct ICoreWebView2BytesReceivedChangedEventHandler;
struct ICoreWebView2CallDevToolsProtocolMethodCompletedHandler;
struct ICoreWebView2CapturePreviewCompletedHandler;
struct ICoreWebView2ClearBrowsingDataCompletedHandler;
struct ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler;
struct ICoreWebView2ClientCertificateRequestedEventHandler;
struct ICoreWebView2ContainsFullScreenElementChangedEventHandler;
struct ICoreWebView2ContextMenuItem;
struct ICoreWebView2ContextMenuRequestedEventHandler;
struct ICoreWebView2CookieManager;
struct ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler;
// Appears behind three levels of pointer in the options interface below. An options object built
// on these declarations cannot create a registration, but it can still answer that it has none.
struct ICoreWebView2CustomSchemeRegistration;
struct ICoreWebView2DOMContentLoadedEventHandler;
struct ICoreWebView2DevToolsProtocolEventReceiver;
struct ICoreWebView2EstimatedEndTimeChangedEventHandler;
struct ICoreWebView2ExecuteScriptWithResultCompletedHandler;
struct ICoreWebView2FaviconChangedEventHandler;
struct ICoreWebView2FocusChangedEventHandler;
struct ICoreWebView2FrameCreatedEventHandler;
struct ICoreWebView2GetFaviconCompletedHandler;
struct ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler;
struct ICoreWebView2HistoryChangedEventHandler;
struct ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler;
struct ICoreWebView2IsDocumentPlayingAudioChangedEventHandler;
struct ICoreWebView2IsMutedChangedEventHandler;
struct ICoreWebView2LaunchingExternalUriSchemeEventHandler;
struct ICoreWebView2MoveFocusRequestedEventHandler;
struct ICoreWebView2NewBrowserVersionAvailableEventHandler;
struct ICoreWebView2PointerInfo;
struct ICoreWebView2PrintCompletedHandler;
struct ICoreWebView2PrintSettings;
struct ICoreWebView2PrintToPdfCompletedHandler;
struct ICoreWebView2PrintToPdfStreamCompletedHandler;
struct ICoreWebView2ProcessFailedEventHandler;
struct ICoreWebView2ProcessInfoCollection;
struct ICoreWebView2ProcessInfosChangedEventHandler;
struct ICoreWebView2ProfileGetBrowserExtensionsCompletedHandler;
struct ICoreWebView2RasterizationScaleChangedEventHandler;
struct ICoreWebView2ScriptDialogOpeningEventHandler;
struct ICoreWebView2ServerCertificateErrorDetectedEventHandler;
struct ICoreWebView2SetPermissionStateCompletedHandler;
struct ICoreWebView2SharedBuffer;
struct ICoreWebView2SourceChangedEventHandler;
struct ICoreWebView2StatusBarTextChangedEventHandler;
struct ICoreWebView2TrySuspendCompletedHandler;
struct ICoreWebView2WebResourceResponseReceivedEventHandler;
struct ICoreWebView2WindowFeatures;
struct ICoreWebView2ZoomFactorChangedEventHandler;

// ---------------------------------------------------------------------------------------------
// Interfaces the shell calls, implements or receives

struct ICoreWebView2;
// Forward declarations are needed because the types refer to each other in a circle: a handler's
// Invoke names the environment or the view, the environment's methods name the handlers, and the
// second web view interface returns the environment again. No order of full definitions would
// satisfy them all.
struct ICoreWebView2Controller;
struct ICoreWebView2ControllerOptions;
struct ICoreWebView2DownloadOperation;
struct ICoreWebView2Environment;
struct ICoreWebView2EnvironmentOptions;
struct ICoreWebView2HttpHeadersCollectionIterator;
struct ICoreWebView2HttpRequestHeaders;
struct ICoreWebView2HttpResponseHeaders;
struct ICoreWebView2Profile;
struct ICoreWebView2Settings;
struct ICoreWebView2WebResourceRequest;
struct ICoreWebView2WebResourceResponse;
struct ICoreWebView2ContentLoadingEventArgs;
struct ICoreWebView2NavigationCompletedEventArgs;
struct ICoreWebView2NavigationStartingEventArgs;
struct ICoreWebView2NewWindowRequestedEventArgs;
struct ICoreWebView2PermissionRequestedEventArgs;
struct ICoreWebView2WebMessageReceivedEventArgs;
struct ICoreWebView2WebResourceRequestedEventArgs;
struct ICoreWebView2DownloadStartingEventArgs;
struct ICoreWebView2Deferral;

// Handlers: the runtime calls Invoke on them.

struct ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler : public IUnknown {
    // Sits in slot 3, straight after the three IUnknown methods, as in the handler interfaces that
    // follow. make_callback deduces the argument list from the address of Invoke, so a handler
    // interface must have exactly one Invoke and no further pure virtual method; an overload would
    // make the address ambiguous and an extra method would leave the object abstract.
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Environment* result) = 0;
};
// Receives the controller some time after the creation call has returned. Look at errorCode before
// touching result. The pointer is lent for the length of the call, so a host that keeps the
// controller has to take its own reference, for instance by assigning it to a ComPtr; otherwise
// the view goes away when the runtime drops its own.
struct ICoreWebView2CreateCoreWebView2ControllerCompletedHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2Controller* result) = 0;
};
// The string is the id of the registered script, and it is the value
// RemoveScriptToExecuteOnDocumentCreated wants later. It belongs to the caller of Invoke, so copy
// it if it has to outlive the callback.
struct ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR result) = 0;
};
// The result is JSON text, not the bare value. A script that evaluates to the string abc arrives
// with its quotation marks, the expression 1 + 2 arrives as 3, and a script with no value arrives
// as null. Decode it before comparing it with plain text, and copy it if it is needed after Invoke
// returns.
struct ICoreWebView2ExecuteScriptCompletedHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode, LPCWSTR resultObjectAsJson) = 0;
};
// Answers AddBrowserExtension on the seventh profile interface. The error code is the useful part
// here, as it tells whether the extension folder was accepted.
struct ICoreWebView2ProfileAddBrowserExtensionCompletedHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(HRESULT errorCode,
                                             ICoreWebView2BrowserExtension* result) = 0;
};
// Raised when the page asks for its window to be closed, as window.close() does. The runtime does
// not destroy the host window; the handler decides whether to do so. There is no event-specific
// data, which is why args is a bare IUnknown.
struct ICoreWebView2WindowCloseRequestedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// Carries no title in args. The handler reads the new one from the sender with get_DocumentTitle
// and then owns the returned string.
struct ICoreWebView2DocumentTitleChangedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender, IUnknown* args) = 0;
};
// The path from page to host: script calls chrome.webview.postMessage and the text is read from
// args. The arguments object is lent for the call, so take the message out before returning rather
// than keeping the raw pointer.
struct ICoreWebView2WebMessageReceivedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebMessageReceivedEventArgs* args) = 0;
};
// Runs for requests that match a filter added with AddWebResourceRequestedFilter; subscribing
// without a filter gives no calls. The handler answers by putting a response on args, or leaves it
// empty to let the request go on as usual.
struct ICoreWebView2WebResourceRequestedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2WebResourceRequestedEventArgs* args) = 0;
};
// The decision is written to args, not returned: the HRESULT of Invoke does not allow or deny
// anything. If the answer needs a dialog, take a deferral first and complete it once the state has
// been set.
struct ICoreWebView2PermissionRequestedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2PermissionRequestedEventArgs* args) = 0;
};
// The same handler type serves top-level and frame navigations, which have separate add_ methods
// on the web view. The sender is the web view in both cases, so one callable used for both cannot
// tell them apart from its arguments; register two if the difference matters.
struct ICoreWebView2NavigationStartingEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationStartingEventArgs* args) = 0;
};
// Lets the host choose where a popup goes: into a view of its own, into the browser's default
// window, or nowhere. The choice is made through the put_ methods of args.
struct ICoreWebView2NewWindowRequestedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NewWindowRequestedEventArgs* args) = 0;
};
// Comes between the start and the completion of a navigation, once content begins to load and
// before the page's own scripts run. Match it to the other two events by navigation id, since a
// new navigation can begin before an older one has reported its end.
struct ICoreWebView2ContentLoadingEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2ContentLoadingEventArgs* args) = 0;
};
// Reports failed navigations as well as successful ones, so the callback has to read
// get_IsSuccess. It is also the type used for frame navigations.
struct ICoreWebView2NavigationCompletedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2NavigationCompletedEventArgs* args) = 0;
};
// The point at which a download can still be redirected or refused. To follow it afterwards, the
// handler has to take the operation object out of args and keep a reference to it.
struct ICoreWebView2DownloadStartingEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2* sender,
                                             ICoreWebView2DownloadStartingEventArgs* args) = 0;
};
// The sender is the download operation, not the web view as in the handlers above, and args
// carries nothing about the change. The callback learns the new state by calling get_State on the
// sender, so it works even when one callable watches several downloads.
struct ICoreWebView2StateChangedEventHandler : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Invoke(ICoreWebView2DownloadOperation* sender,
                                             IUnknown* args) = 0;
};

// Environment options: implemented by the caller, read by the runtime. The eight interfaces
// are separate (each derives from IUnknown) and one object implements them all.

struct ICoreWebView2EnvironmentOptions : public IUnknown {
    // The roles are turned round here: the runtime calls the getters on an object the host wrote.
    // A returned string has to be allocated with CoTaskMemAlloc because the runtime frees it with
    // CoTaskMemFree; handing out a pointer to a member buffer would corrupt the heap. The setters
    // are for the host's own use before it passes the object on.
    virtual HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) = 0;
    // Tells the loader the lowest browser version the host can work with, so that an older
    // installed runtime is turned down when the environment is created rather than failing later
    // on a missing interface.
    virtual HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) = 0;
    // BOOL is a 4-byte int, not a C++ bool. An implementation has to write all four bytes through
    // the pointer, as TRUE or FALSE; storing one byte through a cast would leave the other three
    // undefined.
    virtual HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) = 0;
};
// The runtime asks the first options object for this and the following interfaces with
// QueryInterface, so an implementation has to list each id it supports there. With several
// IUnknown bases in one object, a conversion to IUnknown* is ambiguous: pick one base and return
// that same pointer for every IUnknown request, as COM identity demands. An unsupported interface
// is answered with E_NOINTERFACE, which leaves that group of options at its default.
struct ICoreWebView2EnvironmentOptions2 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ExclusiveUserDataFolderAccess(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExclusiveUserDataFolderAccess(BOOL value) = 0;
};
struct ICoreWebView2EnvironmentOptions3 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsCustomCrashReportingEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsCustomCrashReportingEnabled(BOOL value) = 0;
};
// The count and the array travel as a pair. An object with no schemes can answer count 0 and a
// null array. For a filled list the array comes from the COM task allocator and each entry carries
// a reference for the reader, hence the third level of pointer.
struct ICoreWebView2EnvironmentOptions4 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetCustomSchemeRegistrations(
        UINT32* count, ICoreWebView2CustomSchemeRegistration*** schemeRegistrations) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetCustomSchemeRegistrations(
        UINT32 count, ICoreWebView2CustomSchemeRegistration** schemeRegistrations) = 0;
};
struct ICoreWebView2EnvironmentOptions5 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_EnableTrackingPrevention(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_EnableTrackingPrevention(BOOL value) = 0;
};
// Has to be TRUE when the environment is created, or adding an extension through the profile fails
// later. It cannot be turned on for an environment that already exists.
struct ICoreWebView2EnvironmentOptions6 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserExtensionsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserExtensionsEnabled(BOOL value) = 0;
};
// The two properties are read together. With the channel mask 0x5 (STABLE and DEV) and
// LEAST_STABLE, the search tries DEV before STABLE; with MOST_STABLE it goes the other way. Both
// setters take the enum by value, so a joined mask needs its cast.
struct ICoreWebView2EnvironmentOptions7 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    get_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_ChannelSearchKind(COREWEBVIEW2_CHANNEL_SEARCH_KIND value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReleaseChannels(COREWEBVIEW2_RELEASE_CHANNELS value) = 0;
};
// Continues the pattern of separate option groups: its two methods are slots 3 and 4 of its own
// vtable, not a continuation of the previous interface. The same holds for the other seven.
struct ICoreWebView2EnvironmentOptions8 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScrollBarStyle(COREWEBVIEW2_SCROLLBAR_STYLE value) = 0;
};

// Environment

struct ICoreWebView2Environment : public IUnknown {
    // The returned HRESULT says only whether the request was accepted. The controller itself comes
    // to the handler later, on the calling thread and through its message loop, so blocking that
    // thread while waiting would stop the callback from arriving.
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2Controller(
        HWND parentWindow, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    // Builds the object that put_Response on the resource event expects. The headers are one
    // string with a line for each header, and a null content means no body. A stream from
    // SHCreateMemStream already carries a reference for the caller: take it over with adopt, pass
    // it in, and let the pointer release it.
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceResponse(IStream* content, int statusCode, LPCWSTR reasonPhrase,
                              LPCWSTR headers, ICoreWebView2WebResourceResponse** response) = 0;
    // As with the other LPWSTR out parameters of the runtime, the string is allocated for the
    // caller, who frees it with CoTaskMemFree. Using delete or free would hit the wrong heap.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserVersionString(LPWSTR* versionInfo) = 0;
    // The handler type is incomplete, so this pair mainly holds slots 6 and 7. Without it, the
    // first method of the next environment interface would land two slots early and call something
    // else.
    virtual HRESULT STDMETHODCALLTYPE add_NewBrowserVersionAvailable(
        ICoreWebView2NewBrowserVersionAvailableEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_NewBrowserVersionAvailable(EventRegistrationToken token) = 0;
};
// Starts the chain of numbered environments. Its one new method is slot 8, after three slots of
// IUnknown and five of the base. A cast from the base pointer would compile but is no proof that
// the runtime has the slot; QueryInterface is, and it fails cleanly on an older runtime.
struct ICoreWebView2Environment2 : public ICoreWebView2Environment {
    virtual HRESULT STDMETHODCALLTYPE
    CreateWebResourceRequest(LPCWSTR uri, LPCWSTR method, IStream* postData, LPCWSTR headers,
                             ICoreWebView2WebResourceRequest** request) = 0;
};
// Slots 9 and 10 belong to composition hosting, where the host draws the view into its own visual
// tree instead of giving it a child window.
struct ICoreWebView2Environment3 : public ICoreWebView2Environment2 {
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionController(
        HWND parentWindow,
        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2PointerInfo(ICoreWebView2PointerInfo** pointerInfo) = 0;
};
struct ICoreWebView2Environment4 : public ICoreWebView2Environment3 {
    virtual HRESULT STDMETHODCALLTYPE GetAutomationProviderForWindow(HWND hwnd,
                                                                     IUnknown** provider) = 0;
};
// As for the other events, the token filled in by add_ is the one remove_ wants. The pair takes
// slots 12 and 13.
struct ICoreWebView2Environment5 : public ICoreWebView2Environment4 {
    virtual HRESULT STDMETHODCALLTYPE
    add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) = 0;
};
struct ICoreWebView2Environment6 : public ICoreWebView2Environment5 {
    virtual HRESULT STDMETHODCALLTYPE
    CreatePrintSettings(ICoreWebView2PrintSettings** printSettings) = 0;
};
// Gives back the folder in which the environment keeps its data. The slot shows why the levels in
// between must be complete: 3 for IUnknown plus 5, 1, 2, 1, 2 and 1 methods of the six earlier
// levels puts this getter at slot 15.
struct ICoreWebView2Environment7 : public ICoreWebView2Environment6 {
    virtual HRESULT STDMETHODCALLTYPE get_UserDataFolder(LPWSTR* value) = 0;
};
// Adds three methods, an event pair and a getter, at slots 16 to 18. The getter's result type is
// incomplete here, so its method is declared for its place.
struct ICoreWebView2Environment8 : public ICoreWebView2Environment7 {
    virtual HRESULT STDMETHODCALLTYPE
    add_ProcessInfosChanged(ICoreWebView2ProcessInfosChangedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessInfosChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetProcessInfos(ICoreWebView2ProcessInfoCollection** value) = 0;
};
struct ICoreWebView2Environment9 : public ICoreWebView2Environment8 {
    virtual HRESULT STDMETHODCALLTYPE CreateContextMenuItem(
        LPCWSTR label, IStream* iconStream, COREWEBVIEW2_CONTEXT_MENU_ITEM_KIND kind,
        ICoreWebView2ContextMenuItem** item) = 0;
};
// Creating a view under a chosen profile takes three steps: get an options object from this
// environment, set its properties, then pass it to the creation method. Later changes to the
// options do not reach a controller that was already made. The completion handler is the same type
// as for the plain creation method, so one callback can serve both.
struct ICoreWebView2Environment10 : public ICoreWebView2Environment9 {
    virtual HRESULT STDMETHODCALLTYPE
    CreateCoreWebView2ControllerOptions(ICoreWebView2ControllerOptions** options) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2ControllerWithOptions(
        HWND parentWindow, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateCoreWebView2CompositionControllerWithOptions(
        HWND parentWindow, ICoreWebView2ControllerOptions* options,
        ICoreWebView2CreateCoreWebView2CompositionControllerCompletedHandler* handler) = 0;
};

// Controller options

struct ICoreWebView2ControllerOptions : public IUnknown {
    // The name picks the profile within the environment's data folder. Two controllers created
    // with the same name and the same private mode share cookies, cache and settings; different
    // names keep them apart. The name is fixed once the controller exists, which is why the
    // profile interface has a getter but no setter for it.
    virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ProfileName(LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) = 0;
    // Private mode is part of the choice of profile, not a view setting, so it has to be set
    // before creation. The profile reports it back through a getter of the same name.
    virtual HRESULT STDMETHODCALLTYPE put_IsInPrivateModeEnabled(BOOL value) = 0;
};
// Appends slots 7 and 8 to the four methods of the base. The locale affects what script sees, such
// as the default formatting of dates and numbers, and not the language of the browser's own
// interface, which the environment options hold.
struct ICoreWebView2ControllerOptions2 : public ICoreWebView2ControllerOptions {
    virtual HRESULT STDMETHODCALLTYPE get_ScriptLocale(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ScriptLocale(LPCWSTR value) = 0;
};
// Setting the colour here makes it apply from the first frame, before any page is loaded. The
// second controller interface has the same property, but it can be used only after the controller
// has arrived, when an unwanted default colour may already have been shown.
struct ICoreWebView2ControllerOptions3 : public ICoreWebView2ControllerOptions2 {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};

// Controller

struct ICoreWebView2Controller : public IUnknown {
    // The controller is the window side of the view: visibility, place, zoom, focus and lifetime,
    // while the pages belong to the web view. A hidden view keeps its pages, but the browser can
    // save work while nothing is shown, so it is worth telling it when the host window is
    // minimised.
    virtual HRESULT STDMETHODCALLTYPE get_IsVisible(BOOL* isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL isVisible) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) = 0;
    // The rectangle lies in the client area of the parent window and holds edges, not a size: a
    // view 800 wide that starts at left 100 needs right 900. The view does not follow the parent
    // by itself, so the host sets new bounds whenever its window is resized.
    virtual HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) = 0;
    // The factor is a ratio, so 1.0 is normal size and 1.5 is 150 percent. The user can change it
    // too, through the browser's zoom keys, so a value the host wrote earlier may be out of date.
    virtual HRESULT STDMETHODCALLTYPE get_ZoomFactor(double* zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ZoomFactor(double zoomFactor) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ZoomFactorChanged(ICoreWebView2ZoomFactorChangedEventHandler* eventHandler,
                          EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ZoomFactorChanged(EventRegistrationToken token) = 0;
    // Applies both values in one step. Two separate calls would lay the page out with the new
    // bounds and the old zoom first, which can be seen as a flicker.
    virtual HRESULT STDMETHODCALLTYPE SetBoundsAndZoomFactor(RECT bounds, double zoomFactor) = 0;
    // Needed because the page lives in another window: giving focus to the host window does not by
    // itself put the caret in the page. Hosts often call it when their own window gains focus.
    virtual HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON reason) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_MoveFocusRequested(ICoreWebView2MoveFocusRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_MoveFocusRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_GotFocus(
        ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_GotFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_LostFocus(
        ICoreWebView2FocusChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_LostFocus(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_AcceleratorKeyPressed(ICoreWebView2AcceleratorKeyPressedEventHandler* eventHandler,
                              EventRegistrationToken* token) = 0;
    // The accelerator pair fills slots 19 and 20. Its handler type is incomplete, so a host built
    // on these declarations has no typed way to see key presses before the page does.
    virtual HRESULT STDMETHODCALLTYPE
    remove_AcceleratorKeyPressed(EventRegistrationToken token) = 0;
    // The parent can be changed during the life of the controller, which moves the view to another
    // window without losing the page. The bounds still refer to the client area of whatever window
    // is the parent, so set them again after a move to a window of another size.
    virtual HRESULT STDMETHODCALLTYPE get_ParentWindow(HWND* parentWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ParentWindow(HWND parentWindow) = 0;
    // Has to be called when the host window moves, even if its size stays the same. The page's
    // popups, such as list boxes, are placed in screen coordinates and would open at the old
    // position otherwise.
    virtual HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() = 0;
    // Ends the view at once and frees its browser resources, whatever references are still held.
    // After it, calls on the view fail, so code with a pointer left over has to cope with error
    // codes. Releasing the last reference closes too, but leaves the moment to whoever holds that
    // reference.
    virtual HRESULT STDMETHODCALLTYPE Close() = 0;
    // The step from window to page: the web view comes out here at slot 25 with a reference that
    // the caller must release. Receiving it into a ComPtr does that. It is the plain interface,
    // and the numbered ones are then asked for by QueryInterface.
    virtual HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** coreWebView2) = 0;
};
// The colour is passed by value, which is why its four-byte layout is asserted near the top. It
// shows wherever a page leaves its background undefined and before content has loaded.
struct ICoreWebView2Controller2 : public ICoreWebView2Controller {
    virtual HRESULT STDMETHODCALLTYPE get_DefaultBackgroundColor(COREWEBVIEW2_COLOR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR value) = 0;
};
// The scale follows the monitor's DPI: 144 DPI against the base of 96 gives 1.5. While monitor
// detection is on, the runtime updates the scale itself and may replace a value the host has put,
// so a host that manages DPI on its own turns detection off first.
struct ICoreWebView2Controller3 : public ICoreWebView2Controller2 {
    virtual HRESULT STDMETHODCALLTYPE get_RasterizationScale(double* scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ShouldDetectMonitorScaleChanges(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_RasterizationScaleChanged(ICoreWebView2RasterizationScaleChangedEventHandler* eventHandler,
                                  EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_RasterizationScaleChanged(EventRegistrationToken token) = 0;
    // Decides in which unit the bounds are read. Its values have no names here; the pair mainly
    // keeps slots 34 and 35, so that the drop property of the next interface lands at 36 and 37.
    virtual HRESULT STDMETHODCALLTYPE get_BoundsMode(COREWEBVIEW2_BOUNDS_MODE* boundsMode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_BoundsMode(COREWEBVIEW2_BOUNDS_MODE boundsMode) = 0;
};
struct ICoreWebView2Controller4 : public ICoreWebView2Controller3 {
    virtual HRESULT STDMETHODCALLTYPE get_AllowExternalDrop(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL value) = 0;
};

// Settings

struct ICoreWebView2Settings : public IUnknown {
    // One settings object belongs to each view and is obtained from it. Turning script off or on
    // affects pages loaded from then on, so set it before the first navigation; the page already
    // shown keeps its earlier mode.
    virtual HRESULT STDMETHODCALLTYPE get_IsScriptEnabled(BOOL* isScriptEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsScriptEnabled(BOOL isScriptEnabled) = 0;
    // The switch for the message channel in both directions. If it is FALSE, the page's messages
    // do not reach add_WebMessageReceived, and the host's own PostWebMessage calls fail. Changes
    // should be made before navigating, as for script.
    virtual HRESULT STDMETHODCALLTYPE get_IsWebMessageEnabled(BOOL* isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL isWebMessageEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultScriptDialogsEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultScriptDialogsEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsStatusBarEnabled(BOOL* isStatusBarEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsStatusBarEnabled(BOOL isStatusBarEnabled) = 0;
    // Controls the user's ways into the developer tools, such as the keyboard and the context
    // menu. It is independent of the neighbouring context menu switch: turning menus off leaves
    // the shortcut working.
    virtual HRESULT STDMETHODCALLTYPE get_AreDevToolsEnabled(BOOL* areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL areDevToolsEnabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_AreDefaultContextMenusEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL enabled) = 0;
    // Has to be on for objects registered with AddHostObjectToScript to be reachable from the
    // page. A host that registers none can turn it off.
    virtual HRESULT STDMETHODCALLTYPE get_AreHostObjectsAllowed(BOOL* allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreHostObjectsAllowed(BOOL allowed) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsZoomControlEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsBuiltInErrorPageEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsBuiltInErrorPageEnabled(BOOL enabled) = 0;
};
// The base has 18 methods in slots 3 to 20, so the user agent pair is at 21 and 22. The getter
// returns a string the caller frees, while the setter borrows its argument for the call.
struct ICoreWebView2Settings2 : public ICoreWebView2Settings {
    virtual HRESULT STDMETHODCALLTYPE get_UserAgent(LPWSTR* userAgent) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_UserAgent(LPCWSTR userAgent) = 0;
};
// Covers browser keys such as those for reload, find and print. Editing keys like copy and paste
// keep working, since they belong to the text field and not to the browser window.
struct ICoreWebView2Settings3 : public ICoreWebView2Settings2 {
    virtual HRESULT STDMETHODCALLTYPE get_AreBrowserAcceleratorKeysEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_AreBrowserAcceleratorKeysEnabled(BOOL value) = 0;
};
// The two properties have twins on the sixth profile interface. They are one value seen from two
// places, so writing it here changes it for the profile as well, and with it for other views that
// share that profile.
struct ICoreWebView2Settings4 : public ICoreWebView2Settings3 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};
// Separate from IsZoomControlEnabled in the base: that one governs zoom by keys and wheel, this
// one the touch gesture. A host that wants a fixed scale has to turn off both.
struct ICoreWebView2Settings5 : public ICoreWebView2Settings4 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPinchZoomEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL enabled) = 0;
};
struct ICoreWebView2Settings6 : public ICoreWebView2Settings5 {
    virtual HRESULT STDMETHODCALLTYPE get_IsSwipeNavigationEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsSwipeNavigationEnabled(BOOL enabled) = 0;
};
// A set bit hides a button, so zero shows the complete toolbar. The bits have no names here, so a
// caller who wants to hide something has to add the enumerators or cast a number.
struct ICoreWebView2Settings7 : public ICoreWebView2Settings6 {
    virtual HRESULT STDMETHODCALLTYPE
    get_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_HiddenPdfToolbarItems(COREWEBVIEW2_PDF_TOOLBAR_ITEMS value) = 0;
};
// Turns the browser's reputation check of sites and downloads on or off. The check runs if a view
// of the same profile still requires it, so one view cannot switch it off for its neighbours.
struct ICoreWebView2Settings8 : public ICoreWebView2Settings7 {
    virtual HRESULT STDMETHODCALLTYPE get_IsReputationCheckingRequired(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsReputationCheckingRequired(BOOL value) = 0;
};
// Lets page elements act as a title bar through the CSS app-region property, which a host with a
// frameless window needs. It has to be on before the page is loaded to take effect there.
struct ICoreWebView2Settings9 : public ICoreWebView2Settings8 {
    virtual HRESULT STDMETHODCALLTYPE get_IsNonClientRegionSupportEnabled(BOOL* enabled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsNonClientRegionSupportEnabled(BOOL enabled) = 0;
};

// Profile

struct ICoreWebView2Profile : public IUnknown {
    // Reached from the web view through get_Profile, not from the environment. What is changed
    // here is shared by the views that use the same profile, unlike the settings object, most of
    // whose values belong to one view.
    virtual HRESULT STDMETHODCALLTYPE get_ProfileName(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsInPrivateModeEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ProfilePath(LPWSTR* value) = 0;
    // The folder in which downloads land unless a download event gives another path. A path put on
    // the event arguments wins for that single download and leaves this default alone.
    virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadFolderPath(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadFolderPath(LPCWSTR value) = 0;
    // Slots 8 and 9. The getter writes an enum through a pointer and the setter takes it by value,
    // the usual pattern for enum properties here.
    virtual HRESULT STDMETHODCALLTYPE
    get_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_PreferredColorScheme(COREWEBVIEW2_PREFERRED_COLOR_SCHEME value) = 0;
};
// Three ways to delete stored data: chosen kinds, chosen kinds within a period, or everything.
// They work asynchronously, and the handler type is incomplete here, so a caller has no typed
// object to hear about completion.
struct ICoreWebView2Profile2 : public ICoreWebView2Profile {
    virtual HRESULT STDMETHODCALLTYPE
    ClearBrowsingData(COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds,
                      ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
    // The times are doubles that count seconds since the start of 1970, not milliseconds as in
    // JavaScript: one hour is 3600. A value from Date.now() has to be divided by 1000 first.
    virtual HRESULT STDMETHODCALLTYPE ClearBrowsingDataInTimeRange(
        COREWEBVIEW2_BROWSING_DATA_KINDS dataKinds, double startTime, double endTime,
        ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    ClearBrowsingDataAll(ICoreWebView2ClearBrowsingDataCompletedHandler* handler) = 0;
};
struct ICoreWebView2Profile3 : public ICoreWebView2Profile2 {
    virtual HRESULT STDMETHODCALLTYPE
    get_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_PreferredTrackingPreventionLevel(COREWEBVIEW2_TRACKING_PREVENTION_LEVEL value) = 0;
};
// Stores a decision for one origin in the profile, so later requests from it can be settled
// without a new question. This differs from the permission event, which answers the request at
// hand. Both use the same kind and state enums.
struct ICoreWebView2Profile4 : public ICoreWebView2Profile3 {
    virtual HRESULT STDMETHODCALLTYPE
    SetPermissionState(COREWEBVIEW2_PERMISSION_KIND permissionKind, LPCWSTR origin,
                       COREWEBVIEW2_PERMISSION_STATE state,
                       ICoreWebView2SetPermissionStateCompletedHandler* completedHandler) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetNonDefaultPermissionSettings(
        ICoreWebView2GetNonDefaultPermissionSettingsCompletedHandler* completedHandler) = 0;
};
struct ICoreWebView2Profile5 : public ICoreWebView2Profile4 {
    virtual HRESULT STDMETHODCALLTYPE
    get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
};
// See the fourth settings interface: these are the same two values, here without going through a
// view. The four methods take slots 18 to 21.
struct ICoreWebView2Profile6 : public ICoreWebView2Profile5 {
    virtual HRESULT STDMETHODCALLTYPE get_IsPasswordAutosaveEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsPasswordAutosaveEnabled(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsGeneralAutofillEnabled(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsGeneralAutofillEnabled(BOOL value) = 0;
};
// The path names a folder holding an unpacked extension, not a packed file. Adding works only in
// an environment whose options had extensions enabled. The handler type is complete, so the
// outcome can be received, whereas the listing method beside it takes an incomplete handler and
// holds its slot.
struct ICoreWebView2Profile7 : public ICoreWebView2Profile6 {
    virtual HRESULT STDMETHODCALLTYPE
    AddBrowserExtension(LPCWSTR extensionFolderPath,
                        ICoreWebView2ProfileAddBrowserExtensionCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetBrowserExtensions(ICoreWebView2ProfileGetBrowserExtensionsCompletedHandler* handler) = 0;
};

// Requests, responses and headers

struct ICoreWebView2HttpHeadersCollectionIterator : public IUnknown {
    // A new iterator already stands on the first header. The loop is: ask get_HasCurrentHeader,
    // read the current pair, call MoveNext, repeat while it reports TRUE. Asking first matters for
    // an empty collection, where there is nothing to read. Name and value are two separate
    // allocations and both have to be freed.
    virtual HRESULT STDMETHODCALLTYPE GetCurrentHeader(LPWSTR* name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_HasCurrentHeader(BOOL* hasCurrent) = 0;
    virtual HRESULT STDMETHODCALLTYPE MoveNext(BOOL* hasNext) = 0;
};
// The headers can be changed here, which affects the request that is sent on. SetHeader replaces a
// value that is already there. The order of methods differs from the response headers below:
// Contains is slot 5 here and slot 4 there, so a pointer of one type must not be treated as the
// other.
struct ICoreWebView2HttpRequestHeaders : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE SetHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHeader(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};
// AppendHeader adds a line and keeps those with the same name, which a response needs for repeated
// headers such as Set-Cookie. For such names GetHeaders gives an iterator over the matches, where
// GetHeader gives a single string.
struct ICoreWebView2HttpResponseHeaders : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AppendHeader(LPCWSTR name, LPCWSTR value) = 0;
    virtual HRESULT STDMETHODCALLTYPE Contains(LPCWSTR name, BOOL* contains) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetHeader(LPCWSTR name, LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetHeaders(LPCWSTR name, ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetIterator(ICoreWebView2HttpHeadersCollectionIterator** iterator) = 0;
};
// Describes one caught request. The body comes as a stream and may be null, as it is for an
// ordinary GET, so check the pointer before reading. A stream keeps its read position: code that
// reads the body and still wants the request to go on has to think of where it leaves the stream.
struct ICoreWebView2WebResourceRequest : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Uri(LPCWSTR uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Method(LPWSTR* method) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Method(LPCWSTR method) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpRequestHeaders** headers) = 0;
};
// Made by the environment's CreateWebResourceResponse and then handed to the event arguments. The
// content is a stream the browser reads after the handler has returned, so its data must stay
// valid until then; a memory stream that owns its bytes meets this.
struct ICoreWebView2WebResourceResponse : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Content(IStream** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Content(IStream* content) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Headers(ICoreWebView2HttpResponseHeaders** headers) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusCode(int* statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_StatusCode(int statusCode) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ReasonPhrase(LPWSTR* reasonPhrase) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ReasonPhrase(LPCWSTR reasonPhrase) = 0;
};
// Taken from an event's arguments when the answer is not ready by the end of Invoke. Complete has
// to be called on each path, including failures: until then the request, permission or download
// stays pending and the page waits. Set the answer on the arguments first, since completing is
// what makes the runtime read it.
struct ICoreWebView2Deferral : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Complete() = 0;
};

// Event arguments

struct ICoreWebView2WebResourceRequestedEventArgs : public IUnknown {
    // The request is there to be inspected, and the response slot decides what happens. If no
    // response is put, the browser fetches the resource itself; if one is put, nothing goes out to
    // the network for it.
    virtual HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Response(ICoreWebView2WebResourceResponse** response) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) = 0;
    // Needed when the bytes are produced on another thread. Keep references to both the arguments
    // and the deferral, return to the view's thread, put the response there and then complete.
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) = 0;
};
struct ICoreWebView2WebMessageReceivedEventArgs : public IUnknown {
    // Gives the URI of the document that sent the message. A host that acts on messages should
    // compare it with the origins it expects, because the view may have navigated elsewhere since
    // the host last looked.
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) = 0;
    // Works for any message, while the next getter works just for strings. After postMessage("hi")
    // this gives the text with quotation marks and the other gives hi. After postMessage({n: 1})
    // this gives {"n":1} and the other returns an error code, which a handler should treat as "not
    // a string" and not as a broken channel.
    virtual HRESULT STDMETHODCALLTYPE get_WebMessageAsJson(LPWSTR* webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* webMessageAsString) = 0;
};
// The state starts at DEFAULT, so a handler that returns without writing leaves the decision to
// the browser. The URI names the origin that asks, which can be a frame inside the page and not
// the page itself.
struct ICoreWebView2PermissionRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_PermissionKind(COREWEBVIEW2_PERMISSION_KIND* kind) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_PERMISSION_STATE* state) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_State(COREWEBVIEW2_PERMISSION_STATE state) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};
// Setting Cancel to TRUE stops the navigation before it leaves. A server redirect raises the event
// again for the new address with the same navigation id and IsRedirected TRUE, so a check of
// allowed addresses sees each hop and not just the first one.
struct ICoreWebView2NavigationStartingEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsRedirected(BOOL* isRedirected) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_RequestHeaders(ICoreWebView2HttpRequestHeaders** requestHeaders) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    // Identifies the navigation across the starting, loading and completed events. A host that
    // waits for its own navigation keeps the id and compares it, so that the end of an earlier,
    // superseded one is not taken for it.
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
// There are three outcomes. With a view in put_NewWindow, the popup opens in that view. With
// Handled TRUE and no view, nothing opens and the script's window.open gets null. With neither,
// the browser shows a window of its own.
struct ICoreWebView2NewWindowRequestedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    // The view must come from the same environment and should not have been navigated yet, as the
    // browser loads the target itself. Creating such a view is asynchronous, so a handler takes a
    // deferral, puts the view when its controller arrives, and then completes.
    virtual HRESULT STDMETHODCALLTYPE put_NewWindow(ICoreWebView2* newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NewWindow(ICoreWebView2** newWindow) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsUserInitiated(BOOL* isUserInitiated) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_WindowFeatures(ICoreWebView2WindowFeatures** value) = 0;
};
// Tells whether what is about to load is the browser's error page, before the completion event
// gives the reason. Its navigation id is slot 4 here, slot 9 in the starting arguments and slot 5
// in the completed ones.
struct ICoreWebView2ContentLoadingEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* isErrorPage) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
// Look at get_IsSuccess first and use the error status to explain a failure. A failed result also
// covers a navigation that was cancelled or replaced by a newer one, so it does not by itself mean
// that the network is down.
struct ICoreWebView2NavigationCompletedEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE get_IsSuccess(BOOL* isSuccess) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_WebErrorStatus(COREWEBVIEW2_WEB_ERROR_STATUS* webErrorStatus) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_NavigationId(UINT64* navigationId) = 0;
};
// Lives beyond the event that announced it, as long as somebody holds a reference. A host that
// wants progress or the end result keeps it together with the token of its state handler. The
// first two event pairs use incomplete handlers and hold slots 3 to 6.
struct ICoreWebView2DownloadOperation : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    add_BytesReceivedChanged(ICoreWebView2BytesReceivedChangedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_BytesReceivedChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_EstimatedEndTimeChanged(ICoreWebView2EstimatedEndTimeChangedEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_EstimatedEndTimeChanged(EventRegistrationToken token) = 0;
    // Subscribe while still in the download event's handler; a small file could otherwise finish
    // before anyone listens. The callback must not be the sole owner of the operation through its
    // own capture, or the two would keep each other alive until remove_StateChanged is called.
    virtual HRESULT STDMETHODCALLTYPE add_StateChanged(
        ICoreWebView2StateChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StateChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ContentDisposition(LPWSTR* contentDisposition) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_MimeType(LPWSTR* mimeType) = 0;
    // Sizes are 64-bit because downloads can pass the 32-bit range: 5,000,000,000 bytes is more
    // than 4,294,967,295. The total is -1 when the server does not announce a length, so a
    // progress bar has to test for a positive total before dividing by it.
    virtual HRESULT STDMETHODCALLTYPE get_TotalBytesToReceive(INT64* totalBytesToReceive) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_BytesReceived(INT64* bytesReceived) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_EstimatedEndTime(LPWSTR* estimatedEndTime) = 0;
    // The final path as the browser settled it. It can be read here but is changed through the
    // event arguments, and so just until the download has begun.
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_State(COREWEBVIEW2_DOWNLOAD_STATE* downloadState) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_InterruptReason(COREWEBVIEW2_DOWNLOAD_INTERRUPT_REASON* interruptReason) = 0;
    // Cancelling ends in the INTERRUPTED state, with the interrupt reason telling it from a
    // failure. After Pause or an interruption, ask get_CanResume before Resume, because not each
    // reason allows the download to be taken up again.
    virtual HRESULT STDMETHODCALLTYPE Cancel() = 0;
    virtual HRESULT STDMETHODCALLTYPE Pause() = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanResume(BOOL* canResume) = 0;
};
// The put_ methods here have effect during the event or until its deferral is completed. Cancel
// refuses the download altogether, while Handled lets it run but keeps the browser's own download
// dialog hidden.
struct ICoreWebView2DownloadStartingEventArgs : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE
    get_DownloadOperation(ICoreWebView2DownloadOperation** downloadOperation) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Cancel(BOOL* cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ResultFilePath(LPWSTR* resultFilePath) = 0;
    // Takes a full path including the file name. The folder part of the path the getter returns is
    // a good start for a changed name, as the browser has already worked the suggested name out
    // from the response.
    virtual HRESULT STDMETHODCALLTYPE put_ResultFilePath(LPCWSTR resultFilePath) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Handled(BOOL* handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDeferral(ICoreWebView2Deferral** deferral) = 0;
};

// The web view

struct ICoreWebView2 : public IUnknown {
    // The base interface has 58 methods, from slot 3 here to slot 60 at the end. The second
    // interface therefore starts at 61. Counting like this is a quick check after an edit, because
    // a wrong slot compiles and then calls another function with the wrong arguments.
    virtual HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) = 0;
    virtual HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) = 0;
    // The document does not get the address of a web site, so relative links have no base to
    // resolve against. The text is also limited in size, to about 2 MB; larger content is better
    // served through a resource filter or a host mapping.
    virtual HRESULT STDMETHODCALLTYPE NavigateToString(LPCWSTR htmlContent) = 0;
    // The pattern for the events below: add_ takes its own reference to the handler and fills the
    // token, so the caller may let its pointer go straight after. remove_ takes that token by
    // value and drops the reference, and with it whatever the callable captured. A callable that
    // captures the view itself forms a cycle until then.
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContentLoading(
        ICoreWebView2ContentLoadingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContentLoading(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_SourceChanged(
        ICoreWebView2SourceChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_SourceChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_HistoryChanged(
        ICoreWebView2HistoryChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_HistoryChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_NavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NavigationCompleted(EventRegistrationToken token) = 0;
    // Frame navigations have their own pair, so a filter on addresses that uses the top-level
    // event alone does not see what is loaded inside an iframe.
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationStarting(ICoreWebView2NavigationStartingEventHandler* eventHandler,
                                EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationStarting(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_FrameNavigationCompleted(ICoreWebView2NavigationCompletedEventHandler* eventHandler,
                                 EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_FrameNavigationCompleted(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ScriptDialogOpening(ICoreWebView2ScriptDialogOpeningEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ScriptDialogOpening(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_PermissionRequested(ICoreWebView2PermissionRequestedEventHandler* eventHandler,
                            EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_PermissionRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ProcessFailed(
        ICoreWebView2ProcessFailedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ProcessFailed(EventRegistrationToken token) = 0;
    // The script runs in each new document before the page's own scripts, including frames, but
    // not in the document already shown. Registration is asynchronous: navigating before the
    // handler has run may load a page without the script.
    virtual HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
        LPCWSTR javaScript,
        ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveScriptToExecuteOnDocumentCreated(LPCWSTR id) = 0;
    // Runs in the current top-level document, so a call made during a navigation can hit the old
    // page or the new one. Wait for the completed event if the script needs elements of the page.
    // The handler gets the value as JSON.
    virtual HRESULT STDMETHODCALLTYPE
    ExecuteScript(LPCWSTR javaScript, ICoreWebView2ExecuteScriptCompletedHandler* handler) = 0;
    // The image format is an enum in the runtime's interface; int has the same size and is passed
    // the same way, so the slot stays compatible. The method is declared to keep Reload at slot
    // 31.
    virtual HRESULT STDMETHODCALLTYPE
    CapturePreview(int imageFormat, IStream* imageStream,
                   ICoreWebView2CapturePreviewCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Reload() = 0;
    // The page receives the parsed value, so text that is not valid JSON is refused. To send a
    // plain string use the next method, which needs no quoting: passing hi here is an error, while
    // passing it there arrives as hi.
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsJson(LPCWSTR webMessageAsJson) = 0;
    virtual HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR webMessageAsString) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_WebMessageReceived(
        ICoreWebView2WebMessageReceivedEventHandler* handler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebMessageReceived(EventRegistrationToken token) = 0;
    // Reaches the browser's debugging protocol by method name, with parameters as a JSON object.
    // The completion handler is incomplete, so replies cannot be received through these
    // declarations.
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethod(
        LPCWSTR methodName, LPCWSTR parametersAsJson,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    // Identifies the browser process, which several views of one environment share. Waiting for it
    // to end is a way to know that the user data folder is no longer in use.
    virtual HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoBack(BOOL* canGoBack) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_CanGoForward(BOOL* canGoForward) = 0;
    // The history methods act on the view's own list. Ask get_CanGoBack or get_CanGoForward first
    // to decide whether a button should be enabled.
    virtual HRESULT STDMETHODCALLTYPE GoBack() = 0;
    virtual HRESULT STDMETHODCALLTYPE GoForward() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDevToolsProtocolEventReceiver(
        LPCWSTR eventName, ICoreWebView2DevToolsProtocolEventReceiver** receiver) = 0;
    virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
    // Without a handler here, a popup opens in a plain browser window that the host does not
    // control. Frames and links with a target lead to this event too, not just window.open.
    virtual HRESULT STDMETHODCALLTYPE
    add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* eventHandler,
                           EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_NewWindowRequested(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_DocumentTitleChanged(ICoreWebView2DocumentTitleChangedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DocumentTitleChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DocumentTitle(LPWSTR* title) = 0;
    // The object goes in as a VARIANT that wraps a COM object with IDispatch, and the page sees it
    // as an asynchronous proxy under the given name. The registration is by name, so removing
    // needs the same spelling.
    virtual HRESULT STDMETHODCALLTYPE AddHostObjectToScript(LPCWSTR name, VARIANT* object) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveHostObjectFromScript(LPCWSTR name) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDevToolsWindow() = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ContainsFullScreenElementChanged(
        ICoreWebView2ContainsFullScreenElementChangedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ContainsFullScreenElementChanged(EventRegistrationToken token) = 0;
    // The page cannot resize the host window when an element asks for full screen; the host has to
    // read this value and do it. The matching event has an incomplete handler here, so there is no
    // typed notice of the change.
    virtual HRESULT STDMETHODCALLTYPE
    get_ContainsFullScreenElement(BOOL* containsFullScreenElement) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WebResourceRequested(EventRegistrationToken token) = 0;
    // The other half of add_WebResourceRequested: the subscription says who is called, the filter
    // says for what. The address is a pattern in which * stands for any run of characters and ?
    // for one. The context is matched as well, so an IMAGE filter on * does not catch the document
    // itself.
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    // Has to repeat the address pattern and context of the filter it removes. Removing filters
    // leaves the handler subscribed; it is just no longer called.
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilter(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_WindowCloseRequested(ICoreWebView2WindowCloseRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_WindowCloseRequested(EventRegistrationToken token) = 0;
};
// The first numbered view. The last method, get_Environment at slot 67, leads back to the object
// that made the view, so code that holds a view can build a resource response without keeping the
// environment elsewhere.
struct ICoreWebView2_2 : public ICoreWebView2 {
    virtual HRESULT STDMETHODCALLTYPE add_WebResourceResponseReceived(
        ICoreWebView2WebResourceResponseReceivedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_WebResourceResponseReceived(EventRegistrationToken token) = 0;
    // Serves navigations that need a method, body or headers which Navigate cannot express. The
    // request comes from CreateWebResourceRequest of the second environment interface.
    virtual HRESULT STDMETHODCALLTYPE
    NavigateWithWebResourceRequest(ICoreWebView2WebResourceRequest* request) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DOMContentLoaded(
        ICoreWebView2DOMContentLoadedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DOMContentLoaded(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    get_CookieManager(ICoreWebView2CookieManager** cookieManager) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_Environment(ICoreWebView2Environment** environment) = 0;
};
// A view can be suspended only while it is hidden, so put_IsVisible(FALSE) on the controller comes
// first. Making it visible again resumes it, as does Resume.
struct ICoreWebView2_3 : public ICoreWebView2_2 {
    virtual HRESULT STDMETHODCALLTYPE
    TrySuspend(ICoreWebView2TrySuspendCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE Resume() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsSuspended(BOOL* isSuspended) = 0;
    // Makes a local folder readable under an invented host name, so that pages get a real https
    // origin instead of a file address. The access kind decides whether other origins may load
    // from it. The mapping applies to this view, and a navigation begun before the call does not
    // profit from it.
    virtual HRESULT STDMETHODCALLTYPE
    SetVirtualHostNameToFolderMapping(LPCWSTR hostName, LPCWSTR folderPath,
                                      COREWEBVIEW2_HOST_RESOURCE_ACCESS_KIND accessKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearVirtualHostNameToFolderMapping(LPCWSTR hostName) = 0;
};
// The level a host has to ask for to hear about downloads: add_DownloadStarting is slot 75, after
// the frame pair at 73 and 74. If QueryInterface for it fails, downloads go through the browser's
// default handling.
struct ICoreWebView2_4 : public ICoreWebView2_3 {
    virtual HRESULT STDMETHODCALLTYPE add_FrameCreated(
        ICoreWebView2FrameCreatedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FrameCreated(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_DownloadStarting(
        ICoreWebView2DownloadStartingEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_DownloadStarting(EventRegistrationToken token) = 0;
};
struct ICoreWebView2_5 : public ICoreWebView2_4 {
    virtual HRESULT STDMETHODCALLTYPE add_ClientCertificateRequested(
        ICoreWebView2ClientCertificateRequestedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ClientCertificateRequested(EventRegistrationToken token) = 0;
};
// A single method at slot 79. Short levels like this one are easily overlooked when the chain is
// edited, yet leaving it out would move the slots of each later interface down by one.
struct ICoreWebView2_6 : public ICoreWebView2_5 {
    virtual HRESULT STDMETHODCALLTYPE OpenTaskManagerWindow() = 0;
};
struct ICoreWebView2_7 : public ICoreWebView2_6 {
    virtual HRESULT STDMETHODCALLTYPE
    PrintToPdf(LPCWSTR resultFilePath, ICoreWebView2PrintSettings* printSettings,
               ICoreWebView2PrintToPdfCompletedHandler* handler) = 0;
};
// Muting silences the output, while get_IsDocumentPlayingAudio tells whether the page is playing
// at all. They are independent: a muted page can still report that it plays audio.
struct ICoreWebView2_8 : public ICoreWebView2_7 {
    virtual HRESULT STDMETHODCALLTYPE add_IsMutedChanged(
        ICoreWebView2IsMutedChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_IsMutedChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsMuted(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_IsMuted(BOOL value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_IsDocumentPlayingAudioChanged(
        ICoreWebView2IsDocumentPlayingAudioChangedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_IsDocumentPlayingAudioChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDocumentPlayingAudio(BOOL* value) = 0;
};
// The margin is a POINT passed by value, two 32-bit numbers in 8 bytes, measured from the corner
// chosen with the alignment property.
struct ICoreWebView2_9 : public ICoreWebView2_8 {
    virtual HRESULT STDMETHODCALLTYPE add_IsDefaultDownloadDialogOpenChanged(
        ICoreWebView2IsDefaultDownloadDialogOpenChangedEventHandler* handler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_IsDefaultDownloadDialogOpenChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_IsDefaultDownloadDialogOpen(BOOL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE OpenDefaultDownloadDialog() = 0;
    virtual HRESULT STDMETHODCALLTYPE CloseDefaultDownloadDialog() = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogCornerAlignment(
        COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogCornerAlignment(
        COREWEBVIEW2_DEFAULT_DOWNLOAD_DIALOG_CORNER_ALIGNMENT value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_DefaultDownloadDialogMargin(POINT* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_DefaultDownloadDialogMargin(POINT value) = 0;
};
// Takes the pair at slots 97 and 98. The handler is incomplete, so a server's password challenge
// is left to the browser's own dialog in builds that use these declarations.
struct ICoreWebView2_10 : public ICoreWebView2_9 {
    virtual HRESULT STDMETHODCALLTYPE add_BasicAuthenticationRequested(
        ICoreWebView2BasicAuthenticationRequestedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_BasicAuthenticationRequested(EventRegistrationToken token) = 0;
};
// The first method differs from the one in the base interface by its session id, which addresses
// one attached target such as a worker or an out-of-process frame.
struct ICoreWebView2_11 : public ICoreWebView2_10 {
    virtual HRESULT STDMETHODCALLTYPE CallDevToolsProtocolMethodForSession(
        LPCWSTR sessionId, LPCWSTR methodName, LPCWSTR parametersAsJson,
        ICoreWebView2CallDevToolsProtocolMethodCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    add_ContextMenuRequested(ICoreWebView2ContextMenuRequestedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ContextMenuRequested(EventRegistrationToken token) = 0;
};
struct ICoreWebView2_12 : public ICoreWebView2_11 {
    virtual HRESULT STDMETHODCALLTYPE
    add_StatusBarTextChanged(ICoreWebView2StatusBarTextChangedEventHandler* eventHandler,
                             EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_StatusBarTextChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_StatusBarText(LPWSTR* value) = 0;
};
// The way to the profile: one getter at slot 105, which is 61 slots of the base view plus 44
// methods from the second to the twelfth level. An error in any of those levels would show up
// here, so this call makes a good test after an edit to the chain.
struct ICoreWebView2_13 : public ICoreWebView2_12 {
    virtual HRESULT STDMETHODCALLTYPE get_Profile(ICoreWebView2Profile** value) = 0;
};
// The event pair and the clearing method all use incomplete handlers. Clearing forgets earlier
// decisions to accept a bad certificate, so that the next visit asks again.
struct ICoreWebView2_14 : public ICoreWebView2_13 {
    virtual HRESULT STDMETHODCALLTYPE add_ServerCertificateErrorDetected(
        ICoreWebView2ServerCertificateErrorDetectedEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_ServerCertificateErrorDetected(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearServerCertificateErrorActions(
        ICoreWebView2ClearServerCertificateErrorActionsCompletedHandler* handler) = 0;
};
// The address getter returns a string the caller frees. The image itself is fetched asynchronously
// in the chosen format, whose values have no names here.
struct ICoreWebView2_15 : public ICoreWebView2_14 {
    virtual HRESULT STDMETHODCALLTYPE add_FaviconChanged(
        ICoreWebView2FaviconChangedEventHandler* eventHandler, EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_FaviconChanged(EventRegistrationToken token) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_FaviconUri(LPWSTR* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetFavicon(COREWEBVIEW2_FAVICON_IMAGE_FORMAT format,
               ICoreWebView2GetFaviconCompletedHandler* handler) = 0;
};
// Three ways to print: straight to a printer, through a dialog, and into a PDF stream. This last
// one avoids the file that PrintToPdf of the seventh level writes.
struct ICoreWebView2_16 : public ICoreWebView2_15 {
    virtual HRESULT STDMETHODCALLTYPE Print(ICoreWebView2PrintSettings* printSettings,
                                            ICoreWebView2PrintCompletedHandler* handler) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    ShowPrintUI(COREWEBVIEW2_PRINT_DIALOG_KIND printDialogKind) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    PrintToPdfStream(ICoreWebView2PrintSettings* printSettings,
                     ICoreWebView2PrintToPdfStreamCompletedHandler* handler) = 0;
};
// Shares a block of memory with the page instead of copying it through a message. The access
// argument says whether script may write to it, and the extra data goes along as JSON.
struct ICoreWebView2_17 : public ICoreWebView2_16 {
    virtual HRESULT STDMETHODCALLTYPE PostSharedBufferToScript(
        ICoreWebView2SharedBuffer* sharedBuffer, COREWEBVIEW2_SHARED_BUFFER_ACCESS access,
        LPCWSTR additionalDataAsJson) = 0;
};
struct ICoreWebView2_18 : public ICoreWebView2_17 {
    virtual HRESULT STDMETHODCALLTYPE add_LaunchingExternalUriScheme(
        ICoreWebView2LaunchingExternalUriSchemeEventHandler* eventHandler,
        EventRegistrationToken* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    remove_LaunchingExternalUriScheme(EventRegistrationToken token) = 0;
};
// A hint for views that stay loaded in the background: unlike suspension, a lower target leaves
// scripts running. The level does not return to normal by itself when the view is shown, so the
// host has to set it back.
struct ICoreWebView2_19 : public ICoreWebView2_18 {
    virtual HRESULT STDMETHODCALLTYPE
    get_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    put_MemoryUsageTargetLevel(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL value) = 0;
};
struct ICoreWebView2_20 : public ICoreWebView2_19 {
    virtual HRESULT STDMETHODCALLTYPE get_FrameId(UINT32* value) = 0;
};
// Differs from ExecuteScript in what the handler gets: a result object that can tell an exception
// from a value, where the older method gives null text in both cases.
struct ICoreWebView2_21 : public ICoreWebView2_20 {
    virtual HRESULT STDMETHODCALLTYPE ExecuteScriptWithResult(
        LPCWSTR javaScript, ICoreWebView2ExecuteScriptWithResultCompletedHandler* handler) = 0;
};
// The highest level declared, with its methods at slots 123 and 124. The added mask lets a filter
// reach requests made by shared and service workers, which do not belong to one document. Removal
// has to name the same pattern, context and mask as the addition. If this interface is missing at
// run time, the two-argument filter of the base is the fallback.
struct ICoreWebView2_22 : public ICoreWebView2_21 {
    virtual HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
    virtual HRESULT STDMETHODCALLTYPE RemoveWebResourceRequestedFilterWithRequestSourceKinds(
        LPCWSTR uri, COREWEBVIEW2_WEB_RESOURCE_CONTEXT resourceContext,
        COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS requestSourceKinds) = 0;
};

// ---------------------------------------------------------------------------------------------
// Interface ids. Each is also attached to its type, so `__uuidof`, `IID_PPV_ARGS` and
// `ComPtr::As` work as they do with the SDK.

#define WEBVIEW2_ABI_IID(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)                          \
    inline constexpr IID IID_##type = {l, w1, w2, {b1, b2, b3, b4, b5, b6, b7, b8}};               \
    __CRT_UUID_DECL(type, l, w1, w2, b1, b2, b3, b4, b5, b6, b7, b8)

// The macro pastes the type name onto IID_, so this entry defines IID_ICoreWebView2 and ties the
// same bytes to the type. Being inline constexpr, the constants can sit in a header that many
// sources include without duplicate definitions. An id is the sole proof of which vtable comes
// back from QueryInterface: a wrong digit gives E_NOINTERFACE or, worse, another interface's
// slots. make_callback needs an entry for its interface too, as its QueryInterface compares
// against __uuidof.
WEBVIEW2_ABI_IID(ICoreWebView2, 0x76eceacb, 0x0462, 0x4d94, 0xac, 0x83, 0x42, 0x3a, 0x67, 0x93,
                 0x77, 0x5e)
WEBVIEW2_ABI_IID(ICoreWebView2_2, 0x9e8f0cf8, 0xe670, 0x4b5e, 0xb2, 0xbc, 0x73, 0xe0, 0x61, 0xe3,
                 0x18, 0x4c)
WEBVIEW2_ABI_IID(ICoreWebView2_3, 0xa0d6df20, 0x3b92, 0x416d, 0xaa, 0x0c, 0x43, 0x7a, 0x9c, 0x72,
                 0x78, 0x57)
WEBVIEW2_ABI_IID(ICoreWebView2_4, 0x20d02d59, 0x6df2, 0x42dc, 0xbd, 0x06, 0xf9, 0x8a, 0x69, 0x4b,
                 0x13, 0x02)
WEBVIEW2_ABI_IID(ICoreWebView2_5, 0xbedb11b8, 0xd63c, 0x11eb, 0xb8, 0xbc, 0x02, 0x42, 0xac, 0x13,
                 0x00, 0x03)
WEBVIEW2_ABI_IID(ICoreWebView2_6, 0x499aadac, 0xd92c, 0x4589, 0x8a, 0x75, 0x11, 0x1b, 0xfc, 0x16,
                 0x77, 0x95)
WEBVIEW2_ABI_IID(ICoreWebView2_7, 0x79c24d83, 0x09a3, 0x45ae, 0x94, 0x18, 0x48, 0x7f, 0x32, 0xa5,
                 0x87, 0x40)
WEBVIEW2_ABI_IID(ICoreWebView2_8, 0xe9632730, 0x6e1e, 0x43ab, 0xb7, 0xb8, 0x7b, 0x2c, 0x9e, 0x62,
                 0xe0, 0x94)
WEBVIEW2_ABI_IID(ICoreWebView2_9, 0x4d7b2eab, 0x9fdc, 0x468d, 0xb9, 0x98, 0xa9, 0x26, 0x0b, 0x5e,
                 0xd6, 0x51)
WEBVIEW2_ABI_IID(ICoreWebView2_10, 0xb1690564, 0x6f5a, 0x4983, 0x8e, 0x48, 0x31, 0xd1, 0x14, 0x3f,
                 0xec, 0xdb)
WEBVIEW2_ABI_IID(ICoreWebView2_11, 0x0be78e56, 0xc193, 0x4051, 0xb9, 0x43, 0x23, 0xb4, 0x60, 0xc0,
                 0x8b, 0xdb)
WEBVIEW2_ABI_IID(ICoreWebView2_12, 0x35d69927, 0xbcfa, 0x4566, 0x93, 0x49, 0x6b, 0x3e, 0x0d, 0x15,
                 0x4c, 0xac)
WEBVIEW2_ABI_IID(ICoreWebView2_13, 0xf75f09a8, 0x667e, 0x4983, 0x88, 0xd6, 0xc8, 0x77, 0x3f, 0x31,
                 0x5e, 0x84)
WEBVIEW2_ABI_IID(ICoreWebView2_14, 0x6daa4f10, 0x4a90, 0x4753, 0x88, 0x98, 0x77, 0xc5, 0xdf, 0x53,
                 0x41, 0x65)
WEBVIEW2_ABI_IID(ICoreWebView2_15, 0x517b2d1d, 0x7dae, 0x4a66, 0xa4, 0xf4, 0x10, 0x35, 0x2f, 0xfb,
                 0x95, 0x18)
WEBVIEW2_ABI_IID(ICoreWebView2_16, 0x0eb34dc9, 0x9f91, 0x41e1, 0x86, 0x39, 0x95, 0xcd, 0x59, 0x43,
                 0x90, 0x6b)
WEBVIEW2_ABI_IID(ICoreWebView2_17, 0x702e75d4, 0xfd44, 0x434d, 0x9d, 0x70, 0x1a, 0x68, 0xa6, 0xb1,
                 0x19, 0x2a)
WEBVIEW2_ABI_IID(ICoreWebView2_18, 0x7a626017, 0x28be, 0x49b2, 0xb8, 0x65, 0x3b, 0xa2, 0xb3, 0x52,
                 0x2d, 0x90)
WEBVIEW2_ABI_IID(ICoreWebView2_19, 0x6921f954, 0x79b0, 0x437f, 0xa9, 0x97, 0xc8, 0x58, 0x11, 0x89,
                 0x7c, 0x68)
WEBVIEW2_ABI_IID(ICoreWebView2_20, 0xb4bc1926, 0x7305, 0x11ee, 0xb9, 0x62, 0x02, 0x42, 0xac, 0x12,
                 0x00, 0x02)
WEBVIEW2_ABI_IID(ICoreWebView2_21, 0xc4980dea, 0x587b, 0x43b9, 0x81, 0x43, 0x3e, 0xf3, 0xbf, 0x55,
                 0x2d, 0x95)
WEBVIEW2_ABI_IID(ICoreWebView2_22, 0xdb75dfc7, 0xa857, 0x4632, 0xa3, 0x98, 0x69, 0x69, 0xdd, 0xe2,
                 0x6c, 0x0a)

WEBVIEW2_ABI_IID(ICoreWebView2Controller, 0x4d00c0d1, 0x9434, 0x4eb6, 0x80, 0x78, 0x86, 0x97, 0xa5,
                 0x60, 0x33, 0x4f)
WEBVIEW2_ABI_IID(ICoreWebView2Controller2, 0xc979903e, 0xd4ca, 0x4228, 0x92, 0xeb, 0x47, 0xee, 0x3f,
                 0xa9, 0x6e, 0xab)
WEBVIEW2_ABI_IID(ICoreWebView2Controller3, 0xf9614724, 0x5d2b, 0x41dc, 0xae, 0xf7, 0x73, 0xd6, 0x2b,
                 0x51, 0x54, 0x3b)
WEBVIEW2_ABI_IID(ICoreWebView2Controller4, 0x97d418d5, 0xa426, 0x4e49, 0xa1, 0x51, 0xe1, 0xa1, 0x0f,
                 0x32, 0x7d, 0x9e)
WEBVIEW2_ABI_IID(ICoreWebView2ControllerOptions, 0x12aae616, 0x8ccb, 0x44ec, 0xbc, 0xb3, 0xeb, 0x18,
                 0x31, 0x88, 0x16, 0x35)
WEBVIEW2_ABI_IID(ICoreWebView2ControllerOptions2, 0x06c991d8, 0x9e7e, 0x11ed, 0xa8, 0xfc, 0x02,
                 0x42, 0xac, 0x12, 0x00, 0x02)
WEBVIEW2_ABI_IID(ICoreWebView2ControllerOptions3, 0xb32b191a, 0x8998, 0x57ca, 0xb7, 0xcb, 0xe0,
                 0x46, 0x17, 0xe4, 0xce, 0x4a)

WEBVIEW2_ABI_IID(ICoreWebView2Environment, 0xb96d755e, 0x0319, 0x4e92, 0xa2, 0x96, 0x23, 0x43, 0x6f,
                 0x46, 0xa1, 0xfc)
WEBVIEW2_ABI_IID(ICoreWebView2Environment2, 0x41f3632b, 0x5ef4, 0x404f, 0xad, 0x82, 0x2d, 0x60,
                 0x6c, 0x5a, 0x9a, 0x21)
WEBVIEW2_ABI_IID(ICoreWebView2Environment3, 0x80a22ae3, 0xbe7c, 0x4ce2, 0xaf, 0xe1, 0x5a, 0x50,
                 0x05, 0x6c, 0xde, 0xeb)
WEBVIEW2_ABI_IID(ICoreWebView2Environment4, 0x20944379, 0x6dcf, 0x41d6, 0xa0, 0xa0, 0xab, 0xc0,
                 0xfc, 0x50, 0xde, 0x0d)
WEBVIEW2_ABI_IID(ICoreWebView2Environment5, 0x319e423d, 0xe0d7, 0x4b8d, 0x92, 0x54, 0xae, 0x94,
                 0x75, 0xde, 0x9b, 0x17)
WEBVIEW2_ABI_IID(ICoreWebView2Environment6, 0xe59ee362, 0xacbd, 0x4857, 0x9a, 0x8e, 0xd3, 0x64,
                 0x4d, 0x94, 0x59, 0xa9)
WEBVIEW2_ABI_IID(ICoreWebView2Environment7, 0x43c22296, 0x3bbd, 0x43a4, 0x9c, 0x00, 0x5c, 0x0d,
                 0xf6, 0xdd, 0x29, 0xa2)
WEBVIEW2_ABI_IID(ICoreWebView2Environment8, 0xd6eb91dd, 0xc3d2, 0x45e5, 0xbd, 0x29, 0x6d, 0xc2,
                 0xbc, 0x4d, 0xe9, 0xcf)
WEBVIEW2_ABI_IID(ICoreWebView2Environment9, 0xf06f41bf, 0x4b5a, 0x49d8, 0xb9, 0xf6, 0xfa, 0x16,
                 0xcd, 0x29, 0xf2, 0x74)
WEBVIEW2_ABI_IID(ICoreWebView2Environment10, 0xee0eb9df, 0x6f12, 0x46ce, 0xb5, 0x3f, 0x3f, 0x47,
                 0xb9, 0xc9, 0x28, 0xe0)

WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions, 0x2fde08a8, 0x1e9a, 0x4766, 0x8c, 0x05, 0x95,
                 0xa9, 0xce, 0xb9, 0xd1, 0xc5)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions2, 0xff85c98a, 0x1ba7, 0x4a6b, 0x90, 0xc8, 0x2b,
                 0x75, 0x2c, 0x89, 0xe9, 0xe2)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions3, 0x4a5c436e, 0xa9e3, 0x4a2e, 0x89, 0xc3, 0x91,
                 0x0d, 0x35, 0x13, 0xf5, 0xcc)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions4, 0xac52d13f, 0x0d38, 0x475a, 0x9d, 0xca, 0x87,
                 0x65, 0x80, 0xd6, 0x79, 0x3e)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions5, 0x0ae35d64, 0xc47f, 0x4464, 0x81, 0x4e, 0x25,
                 0x9c, 0x34, 0x5d, 0x15, 0x01)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions6, 0x57d29cc3, 0xc84f, 0x42a0, 0xb0, 0xe2, 0xef,
                 0xfb, 0xd5, 0xe1, 0x79, 0xde)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions7, 0xc48d539f, 0xe39f, 0x441c, 0xae, 0x68, 0x1f,
                 0x66, 0xe5, 0x70, 0xbd, 0xc5)
WEBVIEW2_ABI_IID(ICoreWebView2EnvironmentOptions8, 0x7c7ecf51, 0xe918, 0x5caf, 0x85, 0x3c, 0xe9,
                 0xa2, 0xbc, 0xc2, 0x77, 0x75)

WEBVIEW2_ABI_IID(ICoreWebView2Settings, 0xe562e4f0, 0xd7fa, 0x43ac, 0x8d, 0x71, 0xc0, 0x51, 0x50,
                 0x49, 0x9f, 0x00)
WEBVIEW2_ABI_IID(ICoreWebView2Settings2, 0xee9a0f68, 0xf46c, 0x4e32, 0xac, 0x23, 0xef, 0x8c, 0xac,
                 0x22, 0x4d, 0x2a)
WEBVIEW2_ABI_IID(ICoreWebView2Settings3, 0xfdb5ab74, 0xaf33, 0x4854, 0x84, 0xf0, 0x0a, 0x63, 0x1d,
                 0xeb, 0x5e, 0xba)
WEBVIEW2_ABI_IID(ICoreWebView2Settings4, 0xcb56846c, 0x4168, 0x4d53, 0xb0, 0x4f, 0x03, 0xb6, 0xd6,
                 0x79, 0x6f, 0xf2)
WEBVIEW2_ABI_IID(ICoreWebView2Settings5, 0x183e7052, 0x1d03, 0x43a0, 0xab, 0x99, 0x98, 0xe0, 0x43,
                 0xb6, 0x6b, 0x39)
WEBVIEW2_ABI_IID(ICoreWebView2Settings6, 0x11cb3acd, 0x9bc8, 0x43b8, 0x83, 0xbf, 0xf4, 0x07, 0x53,
                 0x71, 0x4f, 0x87)
WEBVIEW2_ABI_IID(ICoreWebView2Settings7, 0x488dc902, 0x35ef, 0x42d2, 0xbc, 0x7d, 0x94, 0xb6, 0x5c,
                 0x4b, 0xc4, 0x9c)
WEBVIEW2_ABI_IID(ICoreWebView2Settings8, 0x9e6b0e8f, 0x86ad, 0x4e81, 0x81, 0x47, 0xa9, 0xb5, 0xed,
                 0xb6, 0x86, 0x50)
WEBVIEW2_ABI_IID(ICoreWebView2Settings9, 0x0528a73b, 0xe92d, 0x49f4, 0x92, 0x7a, 0xe5, 0x47, 0xdd,
                 0xda, 0xa3, 0x7d)

WEBVIEW2_ABI_IID(ICoreWebView2Profile, 0x79110ad3, 0xcd5d, 0x4373, 0x8b, 0xc3, 0xc6, 0x06, 0x58,
                 0xf1, 0x7a, 0x5f)
WEBVIEW2_ABI_IID(ICoreWebView2Profile2, 0xfa740d4b, 0x5eae, 0x4344, 0xa8, 0xad, 0x74, 0xbe, 0x31,
                 0x92, 0x53, 0x97)
WEBVIEW2_ABI_IID(ICoreWebView2Profile3, 0xb188e659, 0x5685, 0x4e05, 0xbd, 0xba, 0xfc, 0x64, 0x0e,
                 0x0f, 0x19, 0x92)
WEBVIEW2_ABI_IID(ICoreWebView2Profile4, 0x8f4ae680, 0x192e, 0x4ec8, 0x83, 0x3a, 0x21, 0xcf, 0xad,
                 0xae, 0xf6, 0x28)
WEBVIEW2_ABI_IID(ICoreWebView2Profile5, 0x2ee5b76e, 0x6e80, 0x4df2, 0xbc, 0xd3, 0xd4, 0xec, 0x33,
                 0x40, 0xa0, 0x1b)
WEBVIEW2_ABI_IID(ICoreWebView2Profile6, 0xbd82fa6a, 0x1d65, 0x4c33, 0xb2, 0xb4, 0x03, 0x93, 0x02,
                 0x0c, 0xc6, 0x1b)
WEBVIEW2_ABI_IID(ICoreWebView2Profile7, 0x7b4c7906, 0xa1aa, 0x4cb4, 0xb7, 0x23, 0xdb, 0x09, 0xf8,
                 0x13, 0xd5, 0x41)

WEBVIEW2_ABI_IID(ICoreWebView2HttpHeadersCollectionIterator, 0x0702fc30, 0xf43b, 0x47bb, 0xab, 0x52,
                 0xa4, 0x2c, 0xb5, 0x52, 0xad, 0x9f)
WEBVIEW2_ABI_IID(ICoreWebView2HttpRequestHeaders, 0xe86cac0e, 0x5523, 0x465c, 0xb5, 0x36, 0x8f,
                 0xb9, 0xfc, 0x8c, 0x8c, 0x60)
WEBVIEW2_ABI_IID(ICoreWebView2HttpResponseHeaders, 0x03c5ff5a, 0x9b45, 0x4a88, 0x88, 0x1c, 0x89,
                 0xa9, 0xf3, 0x28, 0x61, 0x9c)
WEBVIEW2_ABI_IID(ICoreWebView2WebResourceRequest, 0x97055cd4, 0x512c, 0x4264, 0x8b, 0x5f, 0xe3,
                 0xf4, 0x46, 0xce, 0xa6, 0xa5)
WEBVIEW2_ABI_IID(ICoreWebView2WebResourceResponse, 0xaafcc94f, 0xfa27, 0x48fd, 0x97, 0xdf, 0x83,
                 0x0e, 0xf7, 0x5a, 0xae, 0xc9)
WEBVIEW2_ABI_IID(ICoreWebView2Deferral, 0xc10e7f7b, 0xb585, 0x46f0, 0xa6, 0x23, 0x8b, 0xef, 0xbf,
                 0x3e, 0x4e, 0xe0)

WEBVIEW2_ABI_IID(ICoreWebView2WebResourceRequestedEventArgs, 0x453e667f, 0x12c7, 0x49d4, 0xbe, 0x6d,
                 0xdd, 0xbe, 0x79, 0x56, 0xf5, 0x7a)
WEBVIEW2_ABI_IID(ICoreWebView2WebMessageReceivedEventArgs, 0x0f99a40c, 0xe962, 0x4207, 0x9e, 0x92,
                 0xe3, 0xd5, 0x42, 0xef, 0xf8, 0x49)
WEBVIEW2_ABI_IID(ICoreWebView2PermissionRequestedEventArgs, 0x973ae2ef, 0xff18, 0x4894, 0x8f, 0xb2,
                 0x3c, 0x75, 0x8f, 0x04, 0x68, 0x10)
WEBVIEW2_ABI_IID(ICoreWebView2NavigationStartingEventArgs, 0x5b495469, 0xe119, 0x438a, 0x9b, 0x18,
                 0x76, 0x04, 0xf2, 0x5f, 0x2e, 0x49)
WEBVIEW2_ABI_IID(ICoreWebView2NewWindowRequestedEventArgs, 0x34acb11c, 0xfc37, 0x4418, 0x91, 0x32,
                 0xf9, 0xc2, 0x1d, 0x1e, 0xaf, 0xb9)
WEBVIEW2_ABI_IID(ICoreWebView2ContentLoadingEventArgs, 0x0c8a1275, 0x9b6b, 0x4901, 0x87, 0xad, 0x70,
                 0xdf, 0x25, 0xba, 0xfa, 0x6e)
WEBVIEW2_ABI_IID(ICoreWebView2NavigationCompletedEventArgs, 0x30d68b7d, 0x20d9, 0x4752, 0xa9, 0xca,
                 0xec, 0x84, 0x48, 0xfb, 0xb5, 0xc1)
WEBVIEW2_ABI_IID(ICoreWebView2DownloadStartingEventArgs, 0xe99bbe21, 0x43e9, 0x4544, 0xa7, 0x32,
                 0x28, 0x27, 0x64, 0xea, 0xfa, 0x60)
WEBVIEW2_ABI_IID(ICoreWebView2DownloadOperation, 0x3d6b6cf2, 0xafe1, 0x44c7, 0xa9, 0x95, 0xc6, 0x51,
                 0x17, 0x71, 0x43, 0x36)

WEBVIEW2_ABI_IID(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, 0x4e8a3389, 0xc9d8,
                 0x4bd2, 0xb6, 0xb5, 0x12, 0x4f, 0xee, 0x6c, 0xc1, 0x4d)
WEBVIEW2_ABI_IID(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, 0x6c4819f3, 0xc9b7,
                 0x4260, 0x81, 0x27, 0xc9, 0xf5, 0xbd, 0xe7, 0xf6, 0x8c)
WEBVIEW2_ABI_IID(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, 0xb99369f3,
                 0x9b11, 0x47b5, 0xbc, 0x6f, 0x8e, 0x78, 0x95, 0xfc, 0xea, 0x17)
WEBVIEW2_ABI_IID(ICoreWebView2ExecuteScriptCompletedHandler, 0x49511172, 0xcc67, 0x4bca, 0x99, 0x23,
                 0x13, 0x71, 0x12, 0xf4, 0xc4, 0xcc)
WEBVIEW2_ABI_IID(ICoreWebView2ProfileAddBrowserExtensionCompletedHandler, 0xdf1aab27, 0x82b9,
                 0x4ab6, 0xaa, 0xe8, 0x01, 0x7a, 0x49, 0x39, 0x8c, 0x14)
WEBVIEW2_ABI_IID(ICoreWebView2WindowCloseRequestedEventHandler, 0x5c19e9e0, 0x092f, 0x486b, 0xaf,
                 0xfa, 0xca, 0x82, 0x31, 0x91, 0x30, 0x39)
WEBVIEW2_ABI_IID(ICoreWebView2DocumentTitleChangedEventHandler, 0xf5f2b923, 0x953e, 0x4042, 0x9f,
                 0x95, 0xf3, 0xa1, 0x18, 0xe1, 0xaf, 0xd4)
WEBVIEW2_ABI_IID(ICoreWebView2WebMessageReceivedEventHandler, 0x57213f19, 0x00e6, 0x49fa, 0x8e,
                 0x07, 0x89, 0x8e, 0xa0, 0x1e, 0xcb, 0xd2)
WEBVIEW2_ABI_IID(ICoreWebView2WebResourceRequestedEventHandler, 0xab00b74c, 0x15f1, 0x4646, 0x80,
                 0xe8, 0xe7, 0x63, 0x41, 0xd2, 0x5d, 0x71)
WEBVIEW2_ABI_IID(ICoreWebView2PermissionRequestedEventHandler, 0x15e1c6a3, 0xc72a, 0x4df3, 0x91,
                 0xd7, 0xd0, 0x97, 0xfb, 0xec, 0x6b, 0xfd)
WEBVIEW2_ABI_IID(ICoreWebView2NavigationStartingEventHandler, 0x9adbe429, 0xf36d, 0x432b, 0x9d,
                 0xdc, 0xf8, 0x88, 0x1f, 0xbd, 0x76, 0xe3)
WEBVIEW2_ABI_IID(ICoreWebView2NewWindowRequestedEventHandler, 0xd4c185fe, 0xc81c, 0x4989, 0x97,
                 0xaf, 0x2d, 0x3f, 0xa7, 0xab, 0x56, 0x51)
WEBVIEW2_ABI_IID(ICoreWebView2ContentLoadingEventHandler, 0x364471e7, 0xf2be, 0x4910, 0xbd, 0xba,
                 0xd7, 0x20, 0x77, 0xd5, 0x1c, 0x4b)
WEBVIEW2_ABI_IID(ICoreWebView2NavigationCompletedEventHandler, 0xd33a35bf, 0x1c49, 0x4f98, 0x93,
                 0xab, 0x00, 0x6e, 0x05, 0x33, 0xfe, 0x1c)
WEBVIEW2_ABI_IID(ICoreWebView2DownloadStartingEventHandler, 0xefedc989, 0xc396, 0x41ca, 0x83, 0xf7,
                 0x07, 0xf8, 0x45, 0xa5, 0x57, 0x24)
WEBVIEW2_ABI_IID(ICoreWebView2StateChangedEventHandler, 0x81336594, 0x7ede, 0x4ba9, 0xbf, 0x71,
                 0xac, 0xf0, 0xa9, 0x5b, 0x58, 0xdd)

#undef WEBVIEW2_ABI_IID

// ---------------------------------------------------------------------------------------------
// The two functions of WebView2Loader.dll the shell calls (reached through `loader.hpp`'s table,
// never by import).

extern "C" {
// Starts the whole chain. A null browser folder selects the installed runtime, and the environment
// comes to the handler later, through the message loop of the calling thread, which has to be a
// single-threaded COM apartment. The return value covers just the start of the work, so errors
// have to be checked both here and in the handler. Environments that share a user data folder need
// matching options, or the later creation fails.
HRESULT STDAPICALLTYPE CreateCoreWebView2EnvironmentWithOptions(
    PCWSTR browserExecutableFolder, PCWSTR userDataFolder,
    ICoreWebView2EnvironmentOptions* environmentOptions,
    ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* environmentCreatedHandler);
// A cheap way to find out whether a runtime is installed, as it creates no environment and answers
// at once. Failure, with a null string, is the sign that none was found for the given folder. On
// success the caller frees the string with CoTaskMemFree. The calling convention is part of the
// type, so a pointer fetched by name has to be cast to this exact signature.
HRESULT STDAPICALLTYPE GetAvailableCoreWebView2BrowserVersionString(PCWSTR browserExecutableFolder,
                                                                    LPWSTR* versionInfo);
}
