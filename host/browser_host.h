// The embedded browser host: the window, its browser view and the window thread's loop.
// One implementation per platform (WebView2 on Windows, WebKitGTK on Linux); start-up and
// the bridge only ever see this interface.
#pragma once

#include "mivo/build_settings.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mivo::host {

inline constexpr std::string_view kWindowTitle = build::kProductName;
inline constexpr int kWindowWidth = 1024;
inline constexpr int kWindowHeight = 661;

// How handing the page to the view went.
enum class PageLoad {
  Started,       // the view is loading it
  Refused,       // the view would not take it
  WindowClosed,  // the window was closed before the view could be given it
};

class BrowserHost {
 public:
  virtual ~BrowserHost() = default;

  // Frameless window and its controls.
  virtual void removeFrame() = 0;
  virtual void dragWindow() = 0;
  virtual void minimizeWindow() = 0;
  virtual void toggleMaximize() = 0;
  // Tells a player who is elsewhere that something they waited for happened: the taskbar
  // button flashes until the window comes to the front, and the system's notification
  // sound plays. True when the system took both.
  virtual bool drawAttention() { return false; }

  // Opens a link (or anything the desktop's handler accepts) without waiting for it.
  virtual void openUrl(const std::string& text) = 0;
  // Shows the file in the desktop's file manager: its folder, the file selected where the
  // desktop can.
  virtual void revealFile(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    openUrl(slash == std::string::npos ? path : path.substr(0, slash));
  }
  // Lets the user choose the game folder, starting in `startFolder` when it exists; ""
  // when cancelled or unavailable. Returns when the dialog closes; the window keeps
  // painting meanwhile.
  virtual std::string selectFolder(const std::string& startFolder) = 0;

  // Runs `script` at the creation of every later document, before the page's own
  // scripts, in the order added; top-level document only.
  virtual void addDocumentCreationScript(const std::string& script) = 0;
  // Receives each web message posted by the launcher's own top-level document, on the
  // window thread. Messages from anything else never reach it.
  virtual void setMessageHandler(std::function<void(const std::string&)> handler) = 0;
  // Receives, on the window thread, each load of the launcher's page that the view reports
  // completed with success (the page is up, whether or not it ever calls in), with that
  // load's number as pageLoads() counts them.
  virtual void setPageUpHandler(std::function<void(std::uint64_t pageLoad)> handler) = 0;
  // Runs `work` once on the window thread from the main loop, in order of hand-over.
  // Callable from any thread; never waits.
  virtual void dispatch(std::function<void()> work) = 0;
  virtual void evaluateScript(const std::string& script) = 0;
  // Hands the page text to the view, once every document-creation script is in place.
  // The host keeps the text and the scripts: when the view's processes fail, it loads
  // the page again (or creates the view again) by itself.
  virtual PageLoad loadHtml(std::string_view html) = 0;
  // How many times the page has been handed to the view, by loadHtml and by recovery;
  // a call made by an earlier load is never answered in a later one.
  virtual std::uint64_t pageLoads() const = 0;

  // Runs the main loop until the quit request (terminate, or the window's destruction).
  // The exit status: 0, or 1 when the view kept failing and the launcher gave up.
  virtual int runLoop() = 0;
  // Asks the main loop to end (from the window thread).
  virtual void terminate() = 0;
};

}  // namespace mivo::host
