/*
 * Serves DOS-style numbered file channels: a path is resolved through drives_, opened through fs_
 * and bound to a slot in channels_, after which reads, writes and closes go by channel number.
 * Operations that can raise an error run inside throughTrap, so trap_ decides what a RunError does
 * to the caller. An open first tries the exact name where it can, and turns to the full lookup
 * only when that leaves the answer open. Failed opens leave a note in failedOpens_, which a later
 * use of the unopened channel quotes as the reason. Closing flushes buffered text before the host
 * handle goes, then keeps the emptied OpenFile for the next open.
 */
#include "files/dos_files.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>

#include "files/host_error_map.h"
#include "files/open_file.h"
#include "files/trap_guard.h"
#include "format/error_codes.h"
#include "format/number_text.h"
#include "format/run_error.h"

namespace kwz {

namespace {

constexpr Channel kFirstChannel = 1;
constexpr Channel kLastChannel = 255;
// The upper bound requireRecordLength enforces; its message spells the number out, so the two must
// change together.
constexpr int kMaxRecordLength = 32767;

bool isChannelNumber(Channel channel) { return channel >= kFirstChannel && channel <= kLastChannel; }

std::string channelText(Channel channel) { return "#" + std::to_string(channel); }

// Access denied is the one refusal after which the default access asks for less.
bool isAccessDenied(int error) { return error == EACCES || error == EPERM || error == EROFS; }

// The open loops walk this list in order and go on to the next entry only after an access refusal.
// With the default access a file that refuses read-write is tried for writing, then for reading,
// so a channel may end up one-way. The access that succeeded is stored with the channel, and the
// transfers check it. The arrays are static because the returned span points into them.
std::span<const OpenAccess> accessesToTry(Access access) {
    static constexpr OpenAccess kDefault[] = {OpenAccess::ReadWrite, OpenAccess::Write, OpenAccess::Read};
    static constexpr OpenAccess kWrite[] = {OpenAccess::Write};
    static constexpr OpenAccess kRead[] = {OpenAccess::Read};
    static constexpr OpenAccess kReadWrite[] = {OpenAccess::ReadWrite};
    switch (access) {
        case Access::Read: return kRead;
        case Access::ReadWrite: return kReadWrite;
        case Access::Write: return kWrite;
        case Access::Default: break;
    }
    return kDefault;
}

// Record n starts at (n - 1) * length, in 64 bits; none when even that overflows.
std::optional<std::uint64_t> recordOffset(std::int64_t n, int length) {
    // Dividing the limit, not multiplying the number, keeps the test itself from overflowing. With
    // 128-byte records, record 3 starts at 256, and the largest number accepted is 2^56. The
    // caller must see to it that n is at least 1, since a negative difference would pass here and
    // become a huge offset in the cast.
    if (n - 1 > std::numeric_limits<std::int64_t>::max() / length) return std::nullopt;
    return static_cast<std::uint64_t>(n - 1) * static_cast<std::uint64_t>(length);
}

// Runs before any host call of a record open, so a bad length neither opens nor makes a file. The
// later divisions by recordLength rely on it being at least 1.
void requireRecordLength(std::string_view path, int recordLength) {
    if (recordLength < 1 || recordLength > kMaxRecordLength) {
        throw RunError(code::kIllegalCall, "open", std::string(path), {},
                       "record length " + std::to_string(recordLength) + " is not 1 to 32767");
    }
}

// Only ordinary files are opened: a directory is refused like DOS refuses
// it, and a device or pipe could hang the run.
void requireOrdinaryFile(const ResolvedName& name) {
    // A missing name passes: whether that is an error or a file to be made is for the caller to
    // decide.
    if (name.kind == EntryKind::Directory) {
        throw RunError(code::kPathAccessError, "open", name.fullForm, name.hostPath, "is a directory");
    }
    if (name.kind == EntryKind::Other) {
        throw RunError(code::kPathAccessError, "open", name.fullForm, name.hostPath, "not an ordinary file");
    }
}

// The open's own refusal of a mounted file says why, as the link's does.
std::string openRefusalText(const FileSystem& fs, int error) {
    if (error == EXDEV) {
        return "it lies on another device than its directory (something is mounted over the name), and a door file "
               "is never opened there";
    }
    return fs.errorText(error);
}

// The error code depends on the step as well as on the host's error, so callers pass the kind of
// open they were attempting.
[[noreturn]] void failOpen(const FileSystem& fs, const ResolvedName& name, int error, HostStep step) {
    throw RunError(codeForHostError(error, step), "open", name.fullForm, name.hostPath, openRefusalText(fs, error));
}

// Refusals of an open by the exact name that the full lookup must answer:
// nothing there (maybe a name in another case), or no ordinary file.
bool leftToTheLookup(int error) {
    return error == ENOENT || error == ENOTDIR || error == EISDIR || error == EINVAL || error == ELOOP ||
           error == EMLINK;
}

}  // namespace

DosFiles::DosFiles(FileSystem& fs, DriveMap& drives, ErrorTrap& trap) : fs_(fs), drives_(drives), trap_(trap) {}

// Closes without the trap, since an error has nowhere to go here. The try stands inside the loop
// so that one failing close does not leave the later channels open.
DosFiles::~DosFiles() {
    for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        try {
            closeBound(channel);
        } catch (...) {
            // Nothing may leave a destructor; a run that cares closes its channels first.
        }
    }
}

// Nothing is reserved: the number stays free until an open binds it, so two calls in a row give
// the same channel.
Channel DosFiles::lowestFreeChannel() const {
    return throughTrap(trap_, [&] {
        for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
            if (!channels_[channel]) return channel;
        }
        throw RunError(code::kTooManyFiles, "open", {}, {}, "all 255 channels are open");
    });
}

// The range test must come first, because channels_ is indexed by the channel number itself. Other
// methods lean on this to turn down numbers outside 1 to 255 before they index.
bool DosFiles::isOpen(Channel channel) const { return isChannelNumber(channel) && channels_[channel] != nullptr; }

// The reference is good only while the channel stays open; closing moves the OpenFile out of its
// slot.
DosFiles::OpenFile& DosFiles::bound(Channel channel, const char* operation) const {
    if (!isOpen(channel)) failNotOpen(channel, operation);
    return *channels_[channel];
}

void DosFiles::failNotOpen(Channel channel, const char* operation) const {
    const std::string notOpen = "channel " + channelText(channel) + " is not open";
    // Without a remembered failure the message can only say that the channel is not open. With
    // one, the error names the file that was wanted and why its open failed, which is the real
    // cause when a run goes on after a trapped open.
    if (!isChannelNumber(channel) || !failedOpens_[channel]) {
        throw RunError(code::kBadChannel, operation, channelText(channel), {}, notOpen);
    }
    const FailedOpen& failed = *failedOpens_[channel];
    const std::string role = roles_[channel].empty() ? std::string("the file") : roles_[channel];
    // Keeps what follows the last backslash: C:\DOOR\A.DAT gives A.DAT. With no backslash
    // find_last_of yields npos, and adding 1 wraps to 0, so the whole name is kept.
    const std::string leaf = failed.fullForm.substr(failed.fullForm.find_last_of('\\') + 1);
    throw RunError(code::kBadChannel, operation, failed.fullForm, failed.hostPath,
                   notOpen + ": " + role + " " + leaf + " could not be opened: " + failed.reason);
}

// Record numbers count from 1, whatever the channel; an open channel names its file.
void DosFiles::failBadRecordNumber(Channel channel, const char* operation, std::int64_t n) const {
    const std::string text = "record " + std::to_string(n);
    // The file's own fail does not come back, so the throw below is reached only for a channel
    // that is not open.
    if (isOpen(channel)) channels_[channel]->file.fail(code::kBadRecordNumber, operation, text);
    throw RunError(code::kBadRecordNumber, operation, channelText(channel), {}, text);
}

// The role is used in failNotOpen's message. It belongs to the number, not to the file: neither
// bind nor closeBound touches it, so it holds until described anew.
void DosFiles::describeChannel(Channel channel, std::string role) {
    if (isChannelNumber(channel)) roles_[channel] = std::move(role);
}

// Called from the catch blocks of the opens, before the error goes on to the trap. A bound channel
// is skipped because its own file is fine, and a note would wrongly blame it later.
void DosFiles::rememberFailedOpen(Channel channel, std::string_view path, const RunError& error) {
    if (!isChannelNumber(channel) || channels_[channel]) return;  // the channel itself was the fault
    FailedOpen failed{error.dosName(), error.hostPath(), error.hostText()};
    // Errors raised before the name was resolved may carry no DOS name; the path as the caller
    // gave it then stands in, so that failNotOpen has something to show.
    if (failed.fullForm.empty()) failed.fullForm = std::string(path);
    failedOpens_[channel] = std::move(failed);
}

// The three lookups from here on add a check of the channel's kind to bound. The kind is fixed at
// the open, so a text channel never reaches the record calls, nor a record channel the reader or
// writer.
DosFiles::OpenFile& DosFiles::recordChannel(Channel channel, const char* operation) const {
    OpenFile& file = bound(channel, operation);
    if (file.kind != ChannelKind::Record) file.file.fail(code::kBadFileMode, operation, "not a record channel");
    return file;
}

DosFiles::OpenFile& DosFiles::textReadChannel(Channel channel) const {
    OpenFile& file = bound(channel, "read");
    if (file.kind != ChannelKind::TextRead) file.file.fail(code::kBadFileMode, "read", "not open for text reading");
    return file;
}

DosFiles::OpenFile& DosFiles::textWriteChannel(Channel channel) const {
    OpenFile& file = bound(channel, "write");
    if (file.kind != ChannelKind::TextWrite) file.file.fail(code::kBadFileMode, "write", "not open for text writing");
    return file;
}

// Checked first in an open, before the name is resolved, so that a taken channel keeps its file
// and no host file is touched.
void DosFiles::requireFree(Channel channel, std::string_view path) const {
    if (!isChannelNumber(channel)) {
        throw RunError(code::kBadChannel, "open", std::string(path), {}, "no channel " + channelText(channel));
    }
    if (channels_[channel]) {
        throw RunError(code::kFileAlreadyOpen, "open", std::string(path), channels_[channel]->file.hostPath,
                       "channel " + channelText(channel) + " is already open");
    }
}

// Compares host paths as text, over the slots everBound gives. Only opens for text writing ask;
// other opens may share a file between channels.
bool DosFiles::isOpenOnHost(const std::string& hostPath) const {
    const auto bound = everBound();
    return std::any_of(bound.begin(), bound.end(),
                       [&](const auto& file) { return file && file->file.hostPath == hostPath; });
}

ResolvedName DosFiles::resolveFor(const char* operation, std::string_view path, bool allowWildcards, AbsenceCheck check,
                                  bool exactLeafMissing) const {
    try {
        return drives_.resolve(path, allowWildcards, check, exactLeafMissing);
    } catch (const RunError& error) {
        // The error is rebuilt under the caller's operation, so the user reads of a failed "open"
        // or "find" and not of an inner step. Advice is not a constructor argument and has to be
        // carried over separately.
        throw RunError(error.code(), operation, error.dosName(), error.hostPath(), error.hostText())
            .withAdvice(error.advice());
    }
}

HostResult<FileSystem::Handle> DosFiles::openCreating(const ResolvedName& name, OpenAccess access, bool* madeEmpty) {
    // A file already there changes no directory entry, so it is opened without changeEntries. The
    // create flag is still set, which covers a file that vanished after the lookup. madeEmpty is
    // left alone on this path, so the caller must start it at false.
    if (name.kind != EntryKind::Missing) return fs_.open(name.hostPath, access, true);
    HostResult<FileSystem::Handle> handle;
    // Called right after the resolve, so its absence check is this change's check too.
    drives_.changeEntries({{name.hostDir, name.hostName, EntryKind::File, &name.absenceStamp}}, [&] {
        handle = fs_.open(name.hostPath, access, true);
        // Asked right after the open, which a host may answer from the open's own look.
        if (handle.ok() && madeEmpty) {
            // Length zero is what counts as made empty. If another process made the file and
            // filled it since the lookup, the creating open finds it with content and the flag
            // stays false. A failed length query also gives false.
            auto length = fs_.length(handle.value);
            *madeEmpty = length.ok() && length.value == 0;
        }
        return handle.error;
    });
    // Only files whose name was missing get here; the owner of a file that was found is left as it
    // is.
    if (handle.ok()) ownLikeItsDirectory(handle.value, name);
    return handle;
}

// A file the run makes is the board's, as the door's own files are: run as
// root, it would otherwise be root's and refuse the door and the next night's
// run as the board's user. Best effort, never fatal; a user who may not give
// it away (EPERM) is told of once, before the run changes anything.
void DosFiles::ownLikeItsDirectory(FileSystem::Handle handle, const ResolvedName& name) {
    const int error = fs_.ownLikeItsDirectory(handle, name.hostDir);
    // A host that does not support the change and a user who may not make it are passed over
    // silently. Other errors go to warn_, when one is set, and the open still succeeds.
    if (error == 0 || error == ENOTSUP || error == EPERM || !warn_) return;
    warn_("owner-not-given", name.fullForm + " (" + name.hostPath +
                                 ") was made, but not given its directory's owner and group (" + fs_.errorText(error) +
                                 ")");
}

void DosFiles::bind(Channel channel, std::unique_ptr<OpenFile> file) {
    channels_[channel] = std::move(file);
    // One past the highest channel bound so far: binding channel 5 makes it at least 6. It does
    // not go down on close, so slots from here up have never held a file and a scan can stop
    // there.
    neverBoundFrom_ = std::max(neverBoundFrom_, static_cast<std::size_t>(channel) + 1);
    // A successful open wipes the old failure, or a use after the close would report an open that
    // has since worked.
    failedOpens_[channel].reset();
}

// Takes a kept object if there is one and allocates only otherwise. The handle must already be
// open; ownership of it passes to the channel once bind stores the result.
std::unique_ptr<DosFiles::OpenFile> DosFiles::openFile(FileSystem::Handle handle, const ResolvedName& name,
                                                       ChannelKind kind, OpenAccess granted, int recordLength) {
    if (spareFiles_.empty()) return std::make_unique<OpenFile>(fs_, handle, name, kind, granted, recordLength);
    std::unique_ptr<OpenFile> file = std::move(spareFiles_.back());
    spareFiles_.pop_back();
    file->reopen(handle, name, kind, granted, recordLength);
    return file;
}

void DosFiles::keepSpare(std::unique_ptr<OpenFile> file) {
    // As many as a question keeps open at once; more would only hold memory.
    constexpr std::size_t kSpareFiles = 8;
    // Reader and writer go at once, so a kept object carries no text state of its old file into
    // reopen. The caller must have flushed the writer and closed the handle before this.
    file->reader.reset();
    file->writer.reset();
    if (spareFiles_.size() < kSpareFiles) spareFiles_.push_back(std::move(file));
}

const ResolvedName DosFiles::resolve(std::string_view path, bool allowWildcards) const {
    return throughTrap(trap_, [&] { return resolveFor("find", path, allowWildcards); });
}

std::optional<std::string> DosFiles::hostPathOf(Channel channel) const {
    if (!isOpen(channel)) return std::nullopt;
    return channels_[channel]->file.hostPath;
}

// An empty result stands both for a channel that is not open and for a stamp the host would not
// give. No error is raised and the trap is not involved.
std::optional<FileStamp> DosFiles::stampOf(Channel channel) {
    if (!isOpen(channel)) return std::nullopt;
    auto stamp = fs_.fileStamp(channels_[channel]->file.handle);
    if (!stamp.ok()) return std::nullopt;
    return std::move(stamp.value);
}

bool DosFiles::madeEmpty(Channel channel) const { return isOpen(channel) && channels_[channel]->madeEmpty; }

// A channel with a writer gets no answer, because text may still wait in its buffer and the host's
// length would be short. fileLength flushes first and so can answer for such a channel.
std::optional<std::uint64_t> DosFiles::lengthOf(Channel channel) {
    if (!isOpen(channel) || channels_[channel]->writer) return std::nullopt;
    auto length = fs_.length(channels_[channel]->file.handle);
    if (!length.ok()) return std::nullopt;
    return length.value;
}

// Three outcomes: true with the channel bound, false when the full lookup must decide, or a
// RunError for a refusal the lookup could not change. The open never creates, so a missing file
// comes back as false. exactMissing is written only when an open was tried and refused; callers
// start it at false.
bool DosFiles::openExisting(std::string_view path, Channel channel, ChannelKind kind, Access access, int recordLength,
                            HostStep step, bool* exactMissing) {
    const ResolvedName* name = drives_.exactName(path);
    // A file already open on some channel is not opened for text writing here. Returning false
    // sends openTextOrThrow through its lookup, where the same test raises the error with the
    // resolved name.
    if (!name || (kind == ChannelKind::TextWrite && isOpenOnHost(name->hostPath))) return false;
    int error = 0;
    for (OpenAccess asked : accessesToTry(access)) {
        auto handle = fs_.open(name->hostPath, asked, false);
        if (handle.ok()) {
            bind(channel, openFile(handle.value, *name, kind, asked, recordLength));
            return true;
        }
        error = handle.error;
        // Asking for less helps only when access was the obstacle. For a missing file or a
        // directory the next attempt would meet the same refusal.
        if (!isAccessDenied(error)) break;
    }
    if (exactMissing) *exactMissing = error == ENOENT;
    if (leftToTheLookup(error)) return false;
    failOpen(fs_, *name, error, step);
}

void DosFiles::openText(std::string_view path, Channel channel, bool forWriting) {
    // A missing file is the trap's: it raised the flag and the channel stays free.
    (void)openTextOrTrap(path, channel, forWriting, false);
}

bool DosFiles::openTextIfPresent(std::string_view path, Channel channel) {
    return openTextOrTrap(path, channel, false, false);
}

// Tries the exact name before the lookup, which saves the lookup when the caller knows the
// spelling. If that fails for want of the file, the lookup still finds it in another case.
bool DosFiles::openKnownText(std::string_view path, Channel channel) {
    return openTextOrTrap(path, channel, false, true);
}

// Gives true only when the channel was bound. The inner catch sits inside the trap, so the reason
// is noted even when the trap swallows the error.
bool DosFiles::openTextOrTrap(std::string_view path, Channel channel, bool forWriting, bool exactFirst) {
    return throughTrap(trap_, [&] {
        try {
            openTextOrThrow(path, channel, forWriting, exactFirst);
        } catch (const RunError& error) {
            rememberFailedOpen(channel, path, error);
            throw;
        }
        return true;
    });
}

// For a name the caller has resolved already: no lookup is made and no other spelling is tried. A
// file gone since then fails with the host's error, like any refused open.
bool DosFiles::openSpellingIfPresent(const ResolvedName& spelling, Channel channel) {
    return throughTrap(trap_, [&] {
        try {
            requireFree(channel, spelling.fullForm);
            auto handle = fs_.open(spelling.hostPath, OpenAccess::Read, false);
            if (!handle.ok()) failOpen(fs_, spelling, handle.error, HostStep::OpenTextRead);
            bind(channel, openFile(handle.value, spelling, ChannelKind::TextRead, OpenAccess::Read, 0));
        } catch (const RunError& error) {
            rememberFailedOpen(channel, spelling.fullForm, error);
            throw;
        }
        return true;
    });
}

void DosFiles::openRecord(std::string_view path, Channel channel, int recordLength, Access access) {
    throughTrap(trap_, [&] {
        try {
            openRecordOrThrow(path, channel, recordLength, access);
        } catch (const RunError& error) {
            rememberFailedOpen(channel, path, error);
            throw;
        }
    });
}

// Opens for reading only and makes nothing, unlike openRecord, which creates a missing file.
bool DosFiles::openRecordIfPresent(std::string_view path, Channel channel, int recordLength) {
    return throughTrap(trap_, [&] {
        try {
            openPresentRecordOrThrow(path, channel, recordLength);
        } catch (const RunError& error) {
            rememberFailedOpen(channel, path, error);
            throw;
        }
        return true;
    });
}

// False means the name is taken, which is an answer and not an error, so the trap sees nothing.
// True means this call made the file. The channel is bound for writing only, so readRecord and
// readBytes refuse it.
bool DosFiles::openNewRecord(std::string_view path, Channel channel, int recordLength) {
    return throughTrap(trap_, [&] {
        requireFree(channel, path);
        requireRecordLength(path, recordLength);
        const ResolvedName name = resolveFor("open", path, false, AbsenceCheck::OwnChanges);
        if (name.kind != EntryKind::Missing) return false;
        drives_.forgetDirectory(name.hostDir);  // made here or by another: the next listing tells
        auto handle = fs_.createNew(name.hostPath);
        // The lookup may be out of date by now, so the host has the last word: createNew refuses a
        // file that appeared in between, and the result is the same false as above.
        if (handle.error == EEXIST) return false;
        if (!handle.ok()) failOpen(fs_, name, handle.error, HostStep::OpenRecord);
        ownLikeItsDirectory(handle.value, name);
        bind(channel, openFile(handle.value, name, ChannelKind::Record, OpenAccess::Write, recordLength));
        return true;
    });
}

void DosFiles::openTextOrThrow(std::string_view path, Channel channel, bool forWriting, bool exactFirst) {
    requireFree(channel, path);
    // Writing always tries the exact name first; reading does so only when exactFirst is set. The
    // short-circuit keeps openExisting from running at all for an ordinary read.
    const bool opened =
        forWriting
            ? openExisting(path, channel, ChannelKind::TextWrite, Access::Write, 0, HostStep::OpenTextWrite)
            : exactFirst && openExisting(path, channel, ChannelKind::TextRead, Access::Read, 0, HostStep::OpenTextRead);
    if (opened) return;
    const AbsenceCheck check = forWriting ? AbsenceCheck::OwnChanges : AbsenceCheck::Listed;
    ResolvedName name = resolveFor("open", path, false, check);
    requireOrdinaryFile(name);
    if (!forWriting) {
        if (name.kind == EntryKind::Missing) {
            throw RunError(code::kFileNotFound, "open", name.fullForm, name.hostPath, "no such file");
        }
        auto handle = fs_.open(name.hostPath, OpenAccess::Read, false);
        if (!handle.ok()) failOpen(fs_, name, handle.error, HostStep::OpenTextRead);
        bind(channel, openFile(handle.value, name, ChannelKind::TextRead, OpenAccess::Read, 0));
        return;
    }
    // Two channels writing text to one file would each flush their own buffer over it. The test
    // has to come before the open, so that the file in use is not touched.
    if (isOpenOnHost(name.hostPath)) {
        throw RunError(code::kFileAlreadyOpen, "open", name.fullForm, name.hostPath,
                       "the file is open on another channel");
    }
    auto handle = openCreating(name, OpenAccess::Write);
    if (!handle.ok()) failOpen(fs_, name, handle.error, HostStep::OpenTextWrite);
    bind(channel, openFile(handle.value, name, ChannelKind::TextWrite, OpenAccess::Write, 0));
}

void DosFiles::openRecordOrThrow(std::string_view path, Channel channel, int recordLength, Access access) {
    requireFree(channel, path);
    requireRecordLength(path, recordLength);
    // Where the directory folds case the host finds the name in every
    // spelling itself: the exact open answers what the index would.
    const bool folds = foldsCaseWhereExact(path);
    // A name the index holds in no spelling (a vote-count file every night)
    // is made at once: the creating open finds a file made meanwhile under
    // the exact name as the exact open would have, and one made in another
    // spelling changes the stamp the index was just checked against.
    if (!folds) {
        if (auto missing = drives_.missingAsIndexed(path, AbsenceCheck::OwnChanges)) {
            openIndexedRecord(std::move(*missing), channel, recordLength, access);
            return;
        }
    }
    bool exactMissing = false;
    if (openExisting(path, channel, ChannelKind::Record, access, recordLength, HostStep::OpenRecord, &exactMissing))
        return;
    // Only where the directory folds case does a missing exact name prove that no spelling exists.
    // Elsewhere README.DAT may be missing while readme.dat is there, and the lookup below has to
    // find it.
    const ResolvedName* exact = folds && exactMissing ? drives_.exactName(path) : nullptr;
    if (exact) {
        // No spelling is there: made under the exact name, and the index,
        // which no longer knows the directory, lists it anew when asked.
        ResolvedName made = *exact;
        // The entry was copied first, so nothing below depends on the pointer into drives_.
        // Marking the copy as missing sends openCreating through changeEntries and the handing
        // over of the owner.
        drives_.forgetDirectory(made.hostDir);
        made.kind = EntryKind::Missing;
        openCreatingRecord(std::move(made), channel, recordLength, access);
        return;
    }
    // Passing exactMissing on tells the resolve what the open has just learned: the exact leaf was
    // not there.
    ResolvedName name = resolveFor("open", path, false, AbsenceCheck::OwnChanges, exactMissing);
    requireOrdinaryFile(name);
    openIndexedRecord(std::move(name), channel, recordLength, access);
}

bool DosFiles::foldsCaseWhereExact(std::string_view path) const {
    const ResolvedName* exact = drives_.exactName(path);
    return exact && drives_.knownToFoldCase(exact->hostDir).value_or(false);
}

// The first file made through the index in a directory also tells whether
// the directory folds case: a stat or two once, against the two stamps of
// every later file made there.
void DosFiles::openIndexedRecord(ResolvedName name, Channel channel, int recordLength, Access access) {
    // The test asks whether an answer is known, not what it is: a directory known not to fold case
    // also takes this branch. An existing file is no use for the question and goes the same way.
    if (name.kind != EntryKind::Missing || drives_.knownToFoldCase(name.hostDir)) {
        openCreatingRecord(std::move(name), channel, recordLength, access);
        return;
    }
    // Copied because the name is moved into the next call and both strings are needed after it. If
    // the open throws, the question is not asked, as no file was made to ask it with.
    const std::string hostDir = name.hostDir, madeName = name.hostName;
    openCreatingRecord(std::move(name), channel, recordLength, access);
    (void)drives_.foldsCase(hostDir, madeName);
}

void DosFiles::openCreatingRecord(ResolvedName name, Channel channel, int recordLength, Access access) {
    int error = 0;
    for (OpenAccess asked : accessesToTry(access)) {
        // Declared inside the loop so that an earlier attempt's answer cannot leak into a later
        // one.
        bool foundEmpty = false;
        auto handle = openCreating(name, asked, &foundEmpty);
        name.absenceStamp.reset();  // a host call has come between
        if (handle.ok()) {
            bind(channel, openFile(handle.value, name, ChannelKind::Record, asked, recordLength));
            // Set after bind, since only then does the channel own the object. The first write or
            // truncate clears it again.
            channels_[channel]->madeEmpty = foundEmpty;
            return;
        }
        error = handle.error;
        if (!isAccessDenied(error)) break;
    }
    failOpen(fs_, name, error, HostStep::OpenRecord);
}

// Tries the exact name, then the full lookup, both without creating. A missing file gets the
// file-not-found code whether the lookup or the open itself notices it.
void DosFiles::openPresentRecordOrThrow(std::string_view path, Channel channel, int recordLength) {
    requireFree(channel, path);
    requireRecordLength(path, recordLength);
    if (openExisting(path, channel, ChannelKind::Record, Access::Read, recordLength, HostStep::OpenRecord)) return;
    ResolvedName name = resolveFor("open", path);
    requireOrdinaryFile(name);
    if (name.kind == EntryKind::Missing) {
        throw RunError(code::kFileNotFound, "open", name.fullForm, name.hostPath, "no such file");
    }
    auto handle = fs_.open(name.hostPath, OpenAccess::Read, false);
    if (!handle.ok()) {
        // Gone since the lookup: missing as well, where a creating open would make it anew.
        if (handle.error == ENOENT) {
            throw RunError(code::kFileNotFound, "open", name.fullForm, name.hostPath, fs_.errorText(ENOENT));
        }
        failOpen(fs_, name, handle.error, HostStep::OpenRecord);
    }
    bind(channel, openFile(handle.value, name, ChannelKind::Record, OpenAccess::Read, recordLength));
}

// Does nothing for a free channel, so closing twice is harmless. The errors of flush and close are
// held back until both have run; the first one is then thrown.
void DosFiles::closeBound(Channel channel) {
    if (!channels_[channel]) return;
    // The channel is free from here on, whatever the close reports.
    std::unique_ptr<OpenFile> file = std::move(channels_[channel]);
    std::optional<RunError> failure;
    // Buffered text must reach the host while the handle is still open. A failure is only noted,
    // because throwing here would leave the handle open.
    if (file->writer) {
        try {
            file->writer->flush();
        } catch (const RunError& error) {
            failure = error;
        }
    }
    // The close runs whatever the flush did. Its error counts only if the flush had none, since
    // lost text is the more telling cause.
    if (int error = fs_.close(file->file.handle); error != 0 && !failure) {
        failure = RunError(codeForHostError(error, HostStep::Transfer), "close", file->file.dosName,
                           file->file.hostPath, fs_.errorText(error));
    }
    // Before the throw, so the object is kept for reuse even after a failed close.
    keepSpare(std::move(file));
    if (failure) throw *failure;
}

// Goes through all channels even when some fail, and reports only the first error, that of the
// lowest channel.
void DosFiles::closeEveryChannel() {
    std::optional<RunError> first;
    for (Channel channel = kFirstChannel; channel <= kLastChannel; ++channel) {
        try {
            closeBound(channel);
        } catch (const RunError& error) {
            if (!first) first = error;
        }
    }
    if (first) throw *first;
}

void DosFiles::closeChannel(Channel channel) {
    throughTrap(trap_, [&] {
        if (!isChannelNumber(channel)) {
            throw RunError(code::kBadChannel, "close", channelText(channel), {}, "no such channel");
        }
        closeBound(channel);
    });
}

void DosFiles::closeAllChannels() {
    throughTrap(trap_, [&] { closeEveryChannel(); });
}

std::int64_t DosFiles::fileLength(Channel channel) {
    return throughTrap(trap_, [&] {
        OpenFile& file = bound(channel, "length");
        // Text still in the writer's buffer counts towards the length, so it has to be stored
        // before the host is asked.
        if (file.writer) file.writer->flush();
        auto length = fs_.length(file.file.handle);
        if (!length.ok()) file.file.failHost(length.error, HostStep::Transfer, "length");
        return static_cast<std::int64_t>(length.value);
    });
}

void DosFiles::readRecord(Channel channel, std::int64_t n, std::span<std::uint8_t> buffer) {
    throughTrap(trap_, [&] {
        // Tested before the channel, so a record number below 1 is reported as such even on a
        // channel that is not open.
        if (n < 1) failBadRecordNumber(channel, "read", n);
        OpenFile& file = recordChannel(channel, "read");
        if (buffer.size() != static_cast<std::size_t>(file.recordLength)) {
            file.file.fail(code::kIllegalCall, "read", "buffer is not one record long");
        }
        auto offset = recordOffset(n, file.recordLength);
        if (!offset) file.file.fail(code::kBadRecordNumber, "read", "record " + std::to_string(n) + " out of range");
        // Refused here with a clear text, without asking the host for a read that the handle was
        // not opened for.
        if (file.access == OpenAccess::Write) file.file.fail(code::kPathAccessError, "read", "opened for writing only");
        auto got = fs_.readAt(file.file.handle, *offset, buffer);
        if (!got.ok()) file.file.failHost(got.error, HostStep::Transfer, "read");
        // A record wholly or partly past the end reads as zero bytes there.
        std::fill(buffer.begin() + static_cast<std::ptrdiff_t>(std::min(got.value, buffer.size())), buffer.end(),
                  std::uint8_t{0});
    });
}

// Makes the same checks in the same order as readRecord. A write past the end is passed on to the
// host with its offset and is no error here.
void DosFiles::writeRecord(Channel channel, std::int64_t n, std::span<const std::uint8_t> buffer) {
    throughTrap(trap_, [&] {
        if (n < 1) failBadRecordNumber(channel, "write", n);
        OpenFile& file = recordChannel(channel, "write");
        if (buffer.size() != static_cast<std::size_t>(file.recordLength)) {
            file.file.fail(code::kIllegalCall, "write", "buffer is not one record long");
        }
        auto offset = recordOffset(n, file.recordLength);
        if (!offset) file.file.fail(code::kBadRecordNumber, "write", "record " + std::to_string(n) + " out of range");
        if (file.access == OpenAccess::Read) file.file.fail(code::kPathAccessError, "write", "opened for reading only");
        // Cleared before the host is asked, so even a write that fails partway ends the claim that
        // the file is as empty as when it was made.
        file.madeEmpty = false;
        auto stored = fs_.writeAt(file.file.handle, *offset, buffer);
        if (!stored.ok()) file.file.failHost(stored.error, HostStep::Transfer, "write");
        // The host may store part of a record without an error. With 128 bytes to write and 100
        // stored, the run gets a disk-full error that names both numbers; the 100 bytes stay in
        // the file.
        if (stored.value < buffer.size()) {
            file.file.fail(code::kDiskFull, "write",
                           "disk full: " + std::to_string(stored.value) + " of " + std::to_string(buffer.size()) +
                               " bytes stored");
        }
    });
}

std::string DosFiles::readLine(Channel channel) {
    return throughTrap(trap_, [&] { return textReadChannel(channel).reader->readLine(); });
}

// The text is taken from the reader before it is converted, so a number that does not fit is
// already consumed: 40000 exceeds the 16-bit limit of 32767 and fails, and the next read goes on
// after it.
std::int16_t DosFiles::readInteger(Channel channel) {
    return throughTrap(trap_, [&] {
        OpenFile& file = textReadChannel(channel);
        std::string text = file.reader->readNumberText();
        try {
            // Conversion knows nothing of files. Its error is caught and raised again under the
            // same code, with the file and the offending text.
            return narrowToInt16(textToNumber(text), code::kOverflow);
        } catch (const RunError& error) {
            file.file.fail(error.code(), "read", "number " + text + " is out of range");
        }
    });
}

// The output belongs to the channel: closing the channel destroys the writer, so the reference
// must not be kept beyond that.
TextOutput& DosFiles::textOutput(Channel channel) {
    // Only a free channel (52) or one not open for text writing (54) fails
    // here, never a missing file, so the trap has thrown when none comes back.
    TextOutput* output =
        throughTrap(trap_, [&] { return static_cast<TextOutput*>(&*textWriteChannel(channel).writer); });
    return *output;
}

// Takes a byte offset, not a record number, and need not start or end on a record. Unlike
// readRecord it fills nothing up: the caller must use only as many bytes as the result says.
std::size_t DosFiles::readBytes(Channel channel, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    return throughTrap(trap_, [&] {
        OpenFile& file = recordChannel(channel, "read");
        if (file.access == OpenAccess::Write) file.file.fail(code::kPathAccessError, "read", "opened for writing only");
        auto got = fs_.readAt(file.file.handle, offset, buffer);
        if (!got.ok()) file.file.failHost(got.error, HostStep::Transfer, "read");
        return got.value;
    });
}

// Lets a caller that holds a host error of its own raise it as a failed read of this channel, with
// the same code and trap handling as readRecord.
void DosFiles::failRead(Channel channel, int hostError) {
    throughTrap(trap_, [&] { recordChannel(channel, "read").file.failHost(hostError, HostStep::Transfer, "read"); });
}

// Stores consecutive records in one host write. With 128-byte records, first 3 and 256 bytes fill
// records 3 and 4 from offset 256. A short write is not an error here: the result is the number of
// bytes stored, and the caller must compare it with what it passed.
std::size_t DosFiles::writeRecords(Channel channel, std::int64_t first, std::span<const std::uint8_t> records) {
    return throughTrap(trap_, [&] {
        if (first < 1) failBadRecordNumber(channel, "write", first);
        OpenFile& file = recordChannel(channel, "write");
        if (records.size() % static_cast<std::size_t>(file.recordLength) != 0) {
            file.file.fail(code::kIllegalCall, "write", "not a whole number of records");
        }
        auto offset = recordOffset(first, file.recordLength);
        if (!offset)
            file.file.fail(code::kBadRecordNumber, "write", "record " + std::to_string(first) + " out of range");
        if (file.access == OpenAccess::Read) file.file.fail(code::kPathAccessError, "write", "opened for reading only");
        file.madeEmpty = false;
        auto stored = fs_.writeAt(file.file.handle, *offset, records);
        if (!stored.ok()) file.file.failHost(stored.error, HostStep::Transfer, "write");
        return stored.value;
    });
}

// Sets the file's length to a whole number of records. The new end is where the record after the
// last one kept would start: keeping 3 records of 128 bytes gives the start of record 4, which is
// 384. Keeping 0 empties the file.
void DosFiles::truncateRecords(Channel channel, std::int64_t records) {
    throughTrap(trap_, [&] {
        OpenFile& file = recordChannel(channel, "truncate");
        auto length = recordOffset(records + 1, file.recordLength);
        if (records < 0 || !length)
            file.file.fail(code::kBadRecordNumber, "truncate", "record " + std::to_string(records));
        file.madeEmpty = false;
        if (int error = fs_.truncate(file.file.handle, *length))
            file.file.failHost(error, HostStep::Transfer, "truncate");
    });
}

// Works for text and record channels alike. The flush comes first, because a sync covers only what
// the host has already been given.
void DosFiles::syncChannel(Channel channel) {
    throughTrap(trap_, [&] {
        OpenFile& file = bound(channel, "sync");
        if (file.writer) file.writer->flush();
        if (int error = fs_.sync(file.file.handle)) file.file.failHost(error, HostStep::Transfer, "sync");
    });
}

}  // namespace kwz
