// Diagnostics: one line each on standard error, "<short name>: " first (the profile's
// short name, "mivo-launcher" for Mivo DM). Written through stdio, so the Windows launcher
// carries no iostreams (their locale machinery would be most of its statically linked C++
// runtime). A composition root may also hand every line
// to a sink (the launcher's log file). Never pass a diagnostic anything the player typed
// or a service answered: a password, an account request's body, a message's text.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mivo::platform {

void diagnose(std::initializer_list<std::string_view> parts);

// Receives each later diagnostic line (without its line end), one at a time, from
// whichever thread diagnosed. An empty sink turns it off.
using DiagnosticSink = std::function<void(std::string_view line)>;
void setDiagnosticSink(DiagnosticSink sink);

// "0x" and the value in lower-case hexadecimal (an HRESULT, an error code).
std::string hexCode(unsigned long value);

}  // namespace mivo::platform
