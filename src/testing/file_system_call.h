#pragma once

namespace kwz {

// The calls of a FileSystem (and the stamp of its reads ahead), as the
// in-memory file system's faults and the call lists name them.
enum class FsOp {
    // The ones the in-memory file system counts and can fail, in an order
    // the kept fuzz inputs rely on: they pick one by its number.
    Open,
    Read,
    Write,
    Length,
    Truncate,
    Sync,
    Close,
    Stat,
    List,
    Remove,
    Rename,
    Replace,
    Link,
    SyncDirectory,
    DirectoryStamp,
    Inspect,
    LockDirectory,
    CopyOwnership,  // the last one it can fail: kFaultableFsOpCount counts up to it
    // Failed there as another (createNew as Open; inspectFollowed and
    // linkTarget as Inspect) or never.
    LocalDisk,
    CreateNew,
    InspectFollowed,
    LinkTarget,
    OwnLikeItsDirectory,
    Permissions,
    StampOfFile,  // fileStamp, and a read ahead's stamp
    FreeDeleted
};

// How many calls the in-memory file system can fail: the first ones above.
inline constexpr int kFaultableFsOpCount = static_cast<int>(FsOp::CopyOwnership) + 1;

constexpr bool faultable(FsOp op) { return static_cast<int>(op) < kFaultableFsOpCount; }

}  // namespace kwz
