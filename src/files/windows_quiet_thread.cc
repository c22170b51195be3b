#include "files/quiet_thread.h"

namespace kwz {

// Console events never interrupt a thread here: nothing to keep away.
std::thread startQuietThread(std::function<void()> work) { return std::thread(std::move(work)); }

}  // namespace kwz
