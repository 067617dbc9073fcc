// Handing work to the shell's programs: opening a link with the user's handler, and the
// game folder dialog through PowerShell. Portable: they speak to a ProcessStarter.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/process.h"

namespace mivo::host {

inline constexpr std::string_view kFolderDialogDescription = "Выберите папку с Grand Theft Auto V";

// The picker script exactly as shipped: it writes the chosen path, nothing on cancel.
inline constexpr std::string_view kFolderPickerScript =
    "Add-Type -AssemblyName System.Windows.Forms; $f = New-Object "
    "Windows.Forms.FolderBrowserDialog; $f.Description = 'Выберите папку с Grand Theft Auto "
    "V'; if ($f.ShowDialog() -eq 'OK') { [Console]::Write($f.SelectedPath) }";

// Put ahead of the picker script so that PowerShell writes UTF-8 (without a byte-order
// mark): folder names outside the console's code page then come back intact.
inline constexpr std::string_view kUtf8OutputPrefix =
    "[Console]::OutputEncoding = New-Object System.Text.UTF8Encoding $false; ";

// "rundll32.exe" "url.dll,FileProtocolHandler" <text>: started hidden, not waited for.
void openWithUrlHandler(platform::ProcessStarter& processes, const std::string& text);

// Runs the picker through "powershell" and returns the chosen folder, or "" on cancel,
// on failure to start and on a non-zero exit.
std::string selectFolderWithPowerShell(platform::ProcessStarter& processes);

// The picker's answer: its output with white space (as Unicode classes it) trimmed from
// both ends; "" when it did not start or failed.
std::string folderFromPickerRun(const std::optional<platform::ProgramRun>& run);

std::string trimUnicodeSpace(std::string_view text);

}  // namespace mivo::host
