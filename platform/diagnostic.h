// Diagnostics: one line each on standard error, "mivo-launcher: " first. Written through
// stdio, so the Windows launcher carries no iostreams (their locale machinery would be
// most of its statically linked C++ runtime).
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace mivo::platform {

void diagnose(std::initializer_list<std::string_view> parts);

// "0x" and the value in lower-case hexadecimal (an HRESULT, an error code).
std::string hexCode(unsigned long value);

}  // namespace mivo::platform
