#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/channel.h"
#include "files/drive_map.h"
#include "files/error_trap.h"
#include "files/file_system.h"
#include "format/text_output.h"

namespace kwz {

enum class ChannelKind;
enum class HostStep;

// Write is the text channel's for writing: a file the run may not write
// is refused at the open, never bound for reading and written through later.
enum class Access { Default, Read, ReadWrite, Write };

// The door's file conventions on numbered channels: record files, text
// files, deletion and renaming, with the runtime's error codes. Every public
// operation reports its failure through the error trap, so a missing file
// (53) leaves the operation without effect and any other code is thrown on.
class DosFiles {
public:
    DosFiles(FileSystem& fs, DriveMap& drives, ErrorTrap& trap);
    ~DosFiles();  // closes whatever is still open, storing pending text

    DosFiles(const DosFiles&) = delete;
    DosFiles& operator=(const DosFiles&) = delete;

    Channel lowestFreeChannel() const;
    bool isOpen(Channel channel) const;

    void openText(std::string_view path, Channel channel, bool forWriting);
    // Opens a file for text reading if it is there: false when it is not (the
    // trap raised notFoundFlag and the channel stays free), whatever the flag
    // held before. Any other failure is thrown on, as by every operation.
    [[nodiscard]] bool openTextIfPresent(std::string_view path, Channel channel);
    // openTextIfPresent for a file that is there under its exact name on
    // every night (an answer menu): tried by that name first, so the open
    // itself answers what the lookup would stat.
    [[nodiscard]] bool openKnownText(std::string_view path, Channel channel);
    void openRecord(std::string_view path, Channel channel, int recordLength, Access access);
    // Opens a file that is there as a record channel for reading, never
    // making it: false when it is missing (53, absorbed; the channel stays
    // free), even when it goes between the lookup and the open. A read-only
    // look at the board leaves no file behind.
    [[nodiscard]] bool openRecordIfPresent(std::string_view path, Channel channel, int recordLength);
    // Makes the file new and opens it as a record channel for writing, in
    // the one step the host (or its file server) keeps others out of: false
    // when a file of that name, in any spelling, is there already.
    [[nodiscard]] bool openNewRecord(std::string_view path, Channel channel, int recordLength);
    void closeChannel(Channel channel);
    void closeAllChannels();

    std::int64_t fileLength(Channel channel);
    void readRecord(Channel channel, std::int64_t n, std::span<std::uint8_t> buffer);
    void writeRecord(Channel channel, std::int64_t n, std::span<const std::uint8_t> buffer);
    std::string readLine(Channel channel);
    std::int16_t readInteger(Channel channel);
    // The channel as a target of the output statements (52 when free, 54 unless open for text writing).
    TextOutput& textOutput(Channel channel);

    void deleteFile(std::string_view path);  // '*' and '?' allowed in the last part
    // deleteFile, false when no file was there to delete (53, absorbed).
    [[nodiscard]] bool deleteFileIfPresent(std::string_view path);
    // The full-form names of the ordinary files a pattern names, sorted (none
    // when its directory is missing): dir + "KWZ?????.STG" gives the leaves.
    std::vector<std::string> findFiles(std::string_view pattern);
    // findFiles' leaves, each with its host path in the host's own spelling
    // (the smallest where a case-keeping host holds several), from the same
    // listing. No name is looked up: a FUSE mount that folds case keeps what
    // a lookup under another spelling found, and would take a file deleted
    // under its own spelling for still there under that one.
    std::map<std::string, std::string> findFilesOnHost(std::string_view pattern);
    // Names held in more than one letter case on a case-keeping host: the
    // full-form leaves of the directory that prefix names ("DATA\"), none
    // when it is missing. One listing.
    std::vector<std::string> caseDuplicates(std::string_view directoryPrefix);
    // Every ordinary file that spells path's name in another letter case than
    // the entry a lookup picks, and is another file than that one (never on a
    // directory that folds case), as a name of its own: the path's full form
    // and the entry's host name. None when the name is missing.
    std::vector<ResolvedName> otherSpellings(std::string_view path);
    // Renames one of otherSpellings' names to one the run never reads (no
    // 8.3 name): its host name with .OLD after it, or .OLD2, .OLD3, ...
    // where that is taken, never replacing anything. Returns the new host
    // path; empty when the spelling had gone (53, absorbed).
    std::string keepSpellingAside(const ResolvedName& spelling);
    // Opens one of otherSpellings' names for text reading: false when it has
    // gone (53, absorbed; the channel stays free).
    [[nodiscard]] bool openSpellingIfPresent(const ResolvedName& spelling, Channel channel);
    // Deletes one of otherSpellings' names: false when it had gone (53, absorbed).
    [[nodiscard]] bool deleteSpellingIfPresent(const ResolvedName& spelling);
    void renameFile(std::string_view oldPath, std::string_view newPath);
    // renameFile, false when oldPath was missing (53, absorbed).
    [[nodiscard]] bool renameFileIfPresent(std::string_view oldPath, std::string_view newPath);

    // Beyond the door's runtime, for crash safety and speed:
    // raw positioned read of a record channel (no zero fill; returns bytes read);
    [[nodiscard]] std::size_t readBytes(Channel channel, std::uint64_t offset, std::span<std::uint8_t> buffer);
    // makes a record channel's data durable;
    void syncChannel(Channel channel);
    // atomically puts oldPath in place of newPath (which may exist); the new
    // file first takes the old one's mode, owner and group (see setWarningSink);
    void replaceFile(std::string_view oldPath, std::string_view newPath);
    // gives an existing file a second name; 58 when newPath exists;
    void linkFile(std::string_view existingPath, std::string_view newPath);
    // makes the entries of the directory holding path durable;
    void syncDirectoryOf(std::string_view path);

    const ResolvedName resolve(std::string_view path, bool allowWildcards = false) const;
    // What the file a channel holds is for the run ("the answer menu"), so
    // that an operation on the channel after its open failed (a missing file
    // the trap let pass) names the file, its host path and why it is not open.
    void describeChannel(Channel channel, std::string role);
    // See DriveMap::setDoorLockHeld.
    void setDoorLockHeld(bool held) { drives_.setDoorLockHeld(held); }
    // Where the run's own troubles that are no failure go: an owner that
    // could not be kept when a file was replaced, a removal a file server
    // kept waiting. None: nowhere.
    // The sink takes a stable code of the warning's kind and its text.
    void setWarningSink(std::function<void(std::string_view, std::string_view)> sink) { warn_ = std::move(sink); }
    ErrorTrap& trap() { return trap_; }
    FileSystem& fileSystem() { return fs_; }

private:
    // The tally's batched and ahead-of-run work, reached through TallyChannels.
    friend class TallyChannels;
    // Ends as a read of a record channel that the host failed with
    // hostError would (for a failure met beside the run's sequence, on the
    // very file the channel holds);
    void failRead(Channel channel, int hostError);
    // records first, first + 1, ... of a record channel in one request (a
    // whole number of records); returns the bytes stored, fewer when the
    // disk is full, which is no failure here;
    [[nodiscard]] std::size_t writeRecords(Channel channel, std::int64_t first, std::span<const std::uint8_t> records);
    // cuts a record channel's file to its first `records` records;
    void truncateRecords(Channel channel, std::int64_t records);
    // For work done ahead of the run's sequence, which must meet no failure
    // of its own: the host path of an open channel, and the stamp of its
    // file (none when the channel is free or the host gives no stamp).
    std::optional<std::string> hostPathOf(Channel channel) const;
    std::optional<FileStamp> stampOf(Channel channel);
    // The length of an open channel's file, or none when the channel is free
    // or the host cannot say; never a failure.
    std::optional<std::uint64_t> lengthOf(Channel channel);
    // True while a record channel holds a file that its own open made (the
    // index held no spelling of the name, and the open found it empty) and
    // nothing has been written through the channel since. For a file that
    // only this run writes, that is its length without asking the host.
    bool madeEmpty(Channel channel) const;

    struct OpenFile;
    OpenFile& bound(Channel channel, const char* operation) const;  // 52 when free
    OpenFile& recordChannel(Channel channel, const char* operation) const;
    OpenFile& textReadChannel(Channel channel) const;
    OpenFile& textWriteChannel(Channel channel) const;
    void requireFree(Channel channel, std::string_view path) const;
    bool isOpenOnHost(const std::string& hostPath) const;
    ResolvedName resolveFor(const char* operation, std::string_view path, bool allowWildcards = false,
                            AbsenceCheck check = AbsenceCheck::Listed, bool exactLeafMissing = false) const;
    // An open of a file that exists under its exact name, without the
    // lookup's stats (the open answers them); false leaves it to the lookup,
    // and sets *exactMissing when the host said no file has that name.
    [[nodiscard]] bool openExisting(std::string_view path, Channel channel, ChannelKind kind, Access access,
                                    int recordLength, HostStep step, bool* exactMissing = nullptr);
    // An open that creates the file when it is missing, kept in the drive map's index.
    // madeEmpty, when given, tells whether the open found the file empty.
    HostResult<FileSystem::Handle> openCreating(const ResolvedName& name, OpenAccess access, bool* madeEmpty = nullptr);
    void openCreatingRecord(ResolvedName name, Channel channel, int recordLength, Access access);
    // Whether path has an exact name (DriveMap::exactName) in a directory known to fold case.
    bool foldsCaseWhereExact(std::string_view path) const;
    void openIndexedRecord(ResolvedName name, Channel channel, int recordLength, Access access);
    void bind(Channel channel, std::unique_ptr<OpenFile> file);
    // An OpenFile for a file just opened: a spare one closed before where there is one.
    std::unique_ptr<OpenFile> openFile(FileSystem::Handle handle, const ResolvedName& name, ChannelKind kind,
                                       OpenAccess granted, int recordLength);
    void keepSpare(std::unique_ptr<OpenFile> file);
    void closeBound(Channel channel);
    void closeEveryChannel();
    void keepOwnership(const ResolvedName& from, const ResolvedName& to);
    void ownLikeItsDirectory(FileSystem::Handle handle, const ResolvedName& name);
    std::vector<std::string> otherFilesSpelledAs(const ResolvedName& name, const char* operation);
    // A change of names (0 or errno), made again for up to two seconds while
    // a share answers EBUSY, with a warning that says it was `done` or not.
    int waitingForAShare(const char* done, const std::string& hostDir, const std::string& hostPath,
                         const std::function<int()>& change);

    // The last open of a channel that failed, until one succeeds.
    struct FailedOpen {
        std::string fullForm;
        std::string hostPath;
        std::string reason;
    };
    void rememberFailedOpen(Channel channel, std::string_view path, const RunError& error);
    // The opens behind the public ones: an ...OrThrow throws its failure,
    // an ...OrTrap hands it to the trap (false when the trap let it pass).
    // exactFirst tries the exact name before the lookup.
    [[nodiscard]] bool openTextOrTrap(std::string_view path, Channel channel, bool forWriting, bool exactFirst);
    void openTextOrThrow(std::string_view path, Channel channel, bool forWriting, bool exactFirst);
    void openRecordOrThrow(std::string_view path, Channel channel, int recordLength, Access access);
    void openPresentRecordOrThrow(std::string_view path, Channel channel, int recordLength);
    [[noreturn]] void failNotOpen(Channel channel, const char* operation) const;
    [[noreturn]] void failBadRecordNumber(Channel channel, const char* operation, std::int64_t n) const;

    FileSystem& fs_;
    DriveMap& drives_;
    ErrorTrap& trap_;
    std::array<std::unique_ptr<OpenFile>, 256> channels_;
    // Every channel from here up has never been bound: a look for an open
    // file goes through the few channels a run uses, not all of them.
    std::size_t neverBoundFrom_ = 0;
    std::span<const std::unique_ptr<OpenFile>> everBound() const { return {channels_.data(), neverBoundFrom_}; }
    std::function<void(std::string_view, std::string_view)> warn_;
    std::array<std::optional<FailedOpen>, 256> failedOpens_;
    std::array<std::string, 256> roles_;
    std::vector<std::unique_ptr<OpenFile>> spareFiles_;  // closed, their reader and writer gone
};

// Length of the file, or -1 when it does not exist (the open for reading
// failed with 53). Lowers notFoundFlag first; any other failure is fatal.
[[nodiscard]] std::int64_t fileSizeProbe(DosFiles& files, std::string_view path);

}  // namespace kwz
