// Handing work to the shell: opening a link with the user's handler. Portable: it speaks
// to a ProcessStarter.
#pragma once

#include <string>
#include <string_view>

#include "platform/process.h"

namespace mivo::host {

// The title of the game folder dialog, on every platform.
inline constexpr std::string_view kFolderDialogDescription = "Выберите папку с Grand Theft Auto V";

// True for an http:// or https:// address (scheme in any letter case). Nothing else is
// handed to the desktop's link handler, which would also run programs and open shares.
bool isWebAddress(std::string_view text);

// "rundll32.exe" "url.dll,FileProtocolHandler" <text>: started hidden, not waited for.
void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text);

}  // namespace mivo::host
