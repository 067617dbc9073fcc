// The launcher's own WebView2 declarations against the published ABI: every method's
// vtable slot and every interface identifier.
#include <gtest/gtest.h>

#include <cstring>

#include "host/webview2/runtime_loader.h"
#include "host/webview2/webview2_abi.h"

namespace mivo::webview2 {
namespace {

// With g++'s ABI a pointer to a virtual member function holds 1 + the byte offset of its
// vtable entry.
template <typename Member>
std::ptrdiff_t slotOf(Member member) {
  // The copy below reads sizeof(std::ptrdiff_t) bytes out of the member pointer, so the pointer
  // must be at least that large. A larger one is fine, since just its first word is used.
  static_assert(sizeof(Member) >= sizeof(std::ptrdiff_t));
  std::ptrdiff_t raw = 0;
  // The language has no cast from a member pointer to an integer, so the bytes are copied. With
  // this ABI the first word describes the function and the word after it is the adjustment of
  // `this`, which is not read.
  std::memcpy(&raw, &member, sizeof raw);
  // Taking off the 1 leaves a byte offset, and dividing by the pointer size turns it into an
  // index. With 8-byte pointers the fourth entry lies at byte 24: raw is 25, and (25 - 1) / 8 = 3.
  return (raw - 1) / static_cast<std::ptrdiff_t>(sizeof(void*));
}

// This has to be a macro, because the interface and method are pasted into a member pointer and
// also turned into text. A failed check then prints a name such as ICoreWebView2::get_Source
// beside the two numbers.
#define EXPECT_SLOT(Interface, Method, slot) \
  EXPECT_EQ(slotOf(&Interface::Method), slot) << #Interface "::" #Method

// Slots 0 to 2 belong to IUnknown (QueryInterface, AddRef, Release), so an interface's own methods
// start at 3. A slot counts all the virtual methods declared before it, so a check also covers the
// number of methods skipped on the way: if one between get_Source (4) and NavigateToString (6)
// were dropped, the latter would land in 5. Two unlisted neighbours that changed places would not
// be noticed.
TEST(WebView2Abi, MethodsSitInTheirPublishedSlots) {
  EXPECT_SLOT(ICoreWebView2Environment, CreateCoreWebView2Controller, 3);
  EXPECT_SLOT(ICoreWebView2Environment, remove_NewBrowserVersionAvailable, 7);

  EXPECT_SLOT(ICoreWebView2Controller, put_IsVisible, 4);
  EXPECT_SLOT(ICoreWebView2Controller, get_Bounds, 5);
  EXPECT_SLOT(ICoreWebView2Controller, put_Bounds, 6);
  EXPECT_SLOT(ICoreWebView2Controller, MoveFocus, 12);
  EXPECT_SLOT(ICoreWebView2Controller, NotifyParentWindowPositionChanged, 23);
  EXPECT_SLOT(ICoreWebView2Controller, Close, 24);
  EXPECT_SLOT(ICoreWebView2Controller, get_CoreWebView2, 25);
  // The numbering runs on from the base interface. get_CoreWebView2 holds 25, the last slot of
  // ICoreWebView2Controller, so the first method added here must be 26. A method added to the base
  // would push both of these along.
  EXPECT_SLOT(ICoreWebView2Controller2, get_DefaultBackgroundColor, 26);
  EXPECT_SLOT(ICoreWebView2Controller2, put_DefaultBackgroundColor, 27);

  EXPECT_SLOT(ICoreWebView2, get_Settings, 3);
  EXPECT_SLOT(ICoreWebView2, get_Source, 4);
  EXPECT_SLOT(ICoreWebView2, NavigateToString, 6);
  // An event's add and remove methods sit next to each other, here 7 and 8, and likewise for the
  // other pairs in this group.
  EXPECT_SLOT(ICoreWebView2, add_NavigationStarting, 7);
  EXPECT_SLOT(ICoreWebView2, remove_NavigationStarting, 8);
  EXPECT_SLOT(ICoreWebView2, add_FrameNavigationStarting, 17);
  EXPECT_SLOT(ICoreWebView2, remove_FrameNavigationStarting, 18);
  EXPECT_SLOT(ICoreWebView2, add_ProcessFailed, 25);
  EXPECT_SLOT(ICoreWebView2, remove_ProcessFailed, 26);
  EXPECT_SLOT(ICoreWebView2, AddScriptToExecuteOnDocumentCreated, 27);
  EXPECT_SLOT(ICoreWebView2, ExecuteScript, 29);
  EXPECT_SLOT(ICoreWebView2, add_WebMessageReceived, 34);
  EXPECT_SLOT(ICoreWebView2, remove_WebMessageReceived, 35);
  EXPECT_SLOT(ICoreWebView2, add_NewWindowRequested, 44);
  EXPECT_SLOT(ICoreWebView2, remove_NewWindowRequested, 45);

  EXPECT_SLOT(ICoreWebView2Settings, put_IsWebMessageEnabled, 6);
  EXPECT_SLOT(ICoreWebView2Settings, put_AreDevToolsEnabled, 12);
  EXPECT_SLOT(ICoreWebView2Settings, put_AreDefaultContextMenusEnabled, 14);
  EXPECT_SLOT(ICoreWebView2Settings, put_AreHostObjectsAllowed, 16);
  EXPECT_SLOT(ICoreWebView2Settings, put_IsBuiltInErrorPageEnabled, 20);
  // The slots of ICoreWebView2Settings and ICoreWebView2Settings2 come first, so this number also
  // depends on how many methods those two declare.
  EXPECT_SLOT(ICoreWebView2Settings3, put_AreBrowserAcceleratorKeysEnabled, 24);

  EXPECT_SLOT(ICoreWebView2WebMessageReceivedEventArgs, get_Source, 3);
  EXPECT_SLOT(ICoreWebView2WebMessageReceivedEventArgs, TryGetWebMessageAsString, 5);
  EXPECT_SLOT(ICoreWebView2NavigationStartingEventArgs, put_Cancel, 8);
  EXPECT_SLOT(ICoreWebView2NavigationStartingEventArgs, get_NavigationId, 9);
  EXPECT_SLOT(ICoreWebView2NewWindowRequestedEventArgs, put_Handled, 6);
  EXPECT_SLOT(ICoreWebView2NewWindowRequestedEventArgs, get_WindowFeatures, 10);

  // Calls on handlers go the other way: the launcher implements Invoke and the browser runtime
  // calls it through the vtable. In any slot but 3, right after IUnknown, the runtime would call a
  // different function.
  EXPECT_SLOT(ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2WebMessageReceivedEventHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2NavigationStartingEventHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2NewWindowRequestedEventHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2ExecuteScriptCompletedHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2ProcessFailedEventHandler, Invoke, 3);
  EXPECT_SLOT(ICoreWebView2ProcessFailedEventArgs, get_ProcessFailedKind, 3);
}

std::string text(const GUID& id) {
  // A GUID in braces takes 38 characters and a terminator, so 64 is ample. The zero fill also ends
  // the loop below at once, with an empty result, if nothing was written.
  wchar_t buffer[64] = {};
  ::StringFromGUID2(id, buffer, 64);
  std::string out;
  // Braces, hyphens and hexadecimal digits are all ASCII, so cutting each wide character down to a
  // char loses nothing.
  for (const wchar_t* c = buffer; *c; ++c) out.push_back(static_cast<char>(*c));
  return out;
}

// QueryInterface finds an interface by its identifier alone, so one wrong digit makes a request
// for it fail even when the slots are right. Identifiers are compared as text so that a mismatch
// prints in readable form.
TEST(WebView2Abi, InterfaceIdentifiersAreTheReleasedOnes) {
  struct Case {
    GUID id;
    const char* expected;
  };
  // The expected texts must keep the form StringFromGUID2 writes, with braces and capital
  // hexadecimal digits, because the comparison is case-sensitive.
  const Case cases[] = {
      {kIid<ICoreWebView2Environment>, "{B96D755E-0319-4E92-A296-23436F46A1FC}"},
      {kIid<ICoreWebView2Controller>, "{4D00C0D1-9434-4EB6-8078-8697A560334F}"},
      {kIid<ICoreWebView2Controller2>, "{C979903E-D4CA-4228-92EB-47EE3FA96EAB}"},
      {kIid<ICoreWebView2>, "{76ECEACB-0462-4D94-AC83-423A6793775E}"},
      {kIid<ICoreWebView2Settings>, "{E562E4F0-D7FA-43AC-8D71-C05150499F00}"},
      {kIid<ICoreWebView2Settings2>, "{EE9A0F68-F46C-4E32-AC23-EF8CAC224D2A}"},
      {kIid<ICoreWebView2Settings3>, "{FDB5AB74-AF33-4854-84F0-0A631DEB5EBA}"},
      {kIid<ICoreWebView2WebMessageReceivedEventArgs>, "{0F99A40C-E962-4207-9E92-E3D542EFF849}"},
      {kIid<ICoreWebView2NavigationStartingEventArgs>, "{5B495469-E119-438A-9B18-7604F25F2E49}"},
      {kIid<ICoreWebView2NewWindowRequestedEventArgs>, "{34ACB11C-FC37-4418-9132-F9C21D1EAFB9}"},
      {kIid<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>,
       "{4E8A3389-C9D8-4BD2-B6B5-124FEE6CC14D}"},
      {kIid<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>,
       "{6C4819F3-C9B7-4260-8127-C9F5BDE7F68C}"},
      {kIid<ICoreWebView2WebMessageReceivedEventHandler>, "{57213F19-00E6-49FA-8E07-898EA01ECBD2}"},
      {kIid<ICoreWebView2NavigationStartingEventHandler>, "{9ADBE429-F36D-432B-9DDC-F8881FBD76E3}"},
      {kIid<ICoreWebView2NewWindowRequestedEventHandler>, "{D4C185FE-C81C-4989-97AF-2D3FA7AB5651}"},
      {kIid<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>,
       "{B99369F3-9B11-47B5-BC6F-8E7895FCEA17}"},
      {kIid<ICoreWebView2ExecuteScriptCompletedHandler>, "{49511172-CC67-4BCA-9923-137112F4C4CC}"},
      {kIid<ICoreWebView2ProcessFailedEventHandler>, "{79E0AEA4-990B-42D9-AA1D-0FCC2E5BC7F1}"},
      {kIid<ICoreWebView2ProcessFailedEventArgs>, "{8155A9A4-1474-4A86-8CAE-151B0FA6B8CA}"},
  };
  for (const Case& c : cases) EXPECT_EQ(text(c.id), c.expected);
}

// The test creates none of these folders, so what it checks is how the folder's name is read and
// how the DLL path is built from it.
TEST(RuntimeLoader, AcceptsOnlyVersionFoldersFromTheMinimumOn) {
  struct Case {
    const wchar_t* folder;
    const wchar_t* dll;  // null: refused
  };
  const Case cases[] = {
      {L"C:\\EdgeWebView\\Application\\120.0.2210.91",
       L"C:\\EdgeWebView\\Application\\120.0.2210.91\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
      {L"C:\\R\\86.0.616.0\\", L"C:\\R\\86.0.616.0\\EBWebView\\x64\\EmbeddedBrowserWebView.dll"},
      {L"C:\\R\\86.0.615.99", nullptr},
      {L"C:\\R\\85.9.9999.0", nullptr},
      {L"C:\\R\\120.0.2210", nullptr},
      {L"C:\\R\\120.0.2210.91a", nullptr},
      {L"C:\\R\\Application", nullptr},
      {L"", nullptr},
  };
  for (const Case& c : cases) {
    const auto dll = clientDllForVersionFolder(c.folder);
    if (c.dll) {
      // The assertion has to come before the dereference below. It ends the whole test, so later
      // cases do not run after a failure here.
      ASSERT_TRUE(dll.has_value());
      EXPECT_EQ(*dll, c.dll);
    } else {
      EXPECT_FALSE(dll.has_value());
    }
  }
}

}  // namespace
}  // namespace mivo::webview2
