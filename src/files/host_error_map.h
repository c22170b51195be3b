#pragma once

namespace kwz {

// What the run was doing when the host refused, since one errno means
// different things to different operations (ENOENT on a text read is a
// missing file, on a creation a missing directory).
enum class HostStep {
    OpenTextRead,
    OpenTextWrite,
    OpenRecord,  // creation of a missing file included
    Transfer,    // read, write, length, truncate, sync or close of an open file
    Lookup,      // stat or listing while a name is resolved
    Delete,
    Rename,
    Replace,
    Link,
    SyncDirectory,
};

// The run's error code for a host errno value (not 0).
int codeForHostError(int error, HostStep step);

}  // namespace kwz
