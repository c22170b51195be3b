#pragma once

namespace kwz {

// A DOS file number, as the door's OPEN ... AS #n gives it.
using Channel = int;  // 1 to 255

}  // namespace kwz
