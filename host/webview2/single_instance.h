// One launcher per user session: a second start hands over to the running one.
#pragma once

namespace mivo::host::win32 {

// True when another launcher already runs in this session: its window has then been
// brought to the front (restored when minimised) and this process should end. Holds
// the session's marker for the rest of the process otherwise.
bool handOverToRunningLauncher();

}  // namespace mivo::host::win32
