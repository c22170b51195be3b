/*
 * Records the calls made on a file system as tab-separated text and makes them again from that
 * text. CallRecorder passes a call to the inner file system, turns its handle and paths into names
 * that hold on another host, and appends a line under one mutex. Calls that come in through the
 * reading-ahead face go to lists kept by calling thread. replayCalls parses the text back, makes
 * the run's calls on its own thread and starts a thread for each reading-ahead list, with Progress
 * holding those threads' opens back. The words written by the recording half are what parse looks
 * for, so the two halves have to change together.
 */
#include "testing/call_list.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string_view>
#include <thread>
#include <utility>

#include "testing/file_system_call.h"

namespace kwz::test {

namespace {

// The answer of a call that returns a bare error number: 0 gives "=0", error 5 gives "=e5".
std::string answer(int error) { return error == 0 ? "=0" : "=e" + std::to_string(error); }

// The caller builds the value text before the result is checked, so it exists for a failed call
// too and is dropped here in favour of the error number.
template <class T>
std::string answer(const HostResult<T>& result, const std::string& value) {
    return result.ok() ? "=" + value : "=e" + std::to_string(result.error);
}

// The letters that parse turns back into an access for the run's opens; a new access needs a name
// here and a case there.
const char* accessName(OpenAccess access) {
    switch (access) {
        case OpenAccess::Read: return "r";
        case OpenAccess::Write: return "w";
        case OpenAccess::ReadWrite: return "rw";
    }
    // Reached only by a value outside the three cases; it is then listed as a read, which is also
    // what parse takes an unknown letter for.
    return "r";
}

std::string kindName(EntryKind kind) {
    switch (kind) {
        case EntryKind::Missing: return "missing";
        case EntryKind::File: return "file";
        case EntryKind::Directory: return "directory";
        case EntryKind::Other: return "other";
    }
    return "other";
}

// Joins the parts with one tab before each, so the close of h0 becomes the three fields close, h0
// and =0. An empty part still gets its tab, which keeps the later fields at the positions parse
// expects.
template <class... Parts>
std::string line(std::string_view first, const Parts&... parts) {
    std::string text(first);
    ((text += '\t', text += parts), ...);
    return text;
}

}  // namespace

// Trailing slashes are cut because place looks at the character right after the root: with "/bbs/"
// kept whole, "/bbs/a" would show an "a" there and not count as under the root. A root of just "/"
// is left as it is.
CallRecorder::CallRecorder(FileSystem& inner, std::string root) : inner_(inner), root_(std::move(root)) {
    while (root_.size() > 1 && root_.back() == '/') root_.pop_back();
}

// The root only matches at the end of a path component. With the root "/bbs", "/bbs/files/a"
// becomes "~/files/a" and "/bbs" becomes "~", while "/bbs2/a" stays whole. A backslash ends a
// component too, for paths in the Windows style. hostPath undoes this.
std::string CallRecorder::place(const std::string& path) const {
    if (path.size() >= root_.size() && path.compare(0, root_.size(), root_) == 0 &&
        (path.size() == root_.size() || path[root_.size()] == '/' || path[root_.size()] == '\\'))
        return "~" + path.substr(root_.size());
    return path;
}

// Gives a successful open the next id and returns its answer field. Failed opens use up no id: an
// open, a failure with error 2 and another open give =h0, =e2 and =h1. The caller holds mutex_,
// since both the map and the counter are shared.
std::string CallRecorder::opened(std::map<Handle, std::int64_t>& handles, std::int64_t& opens,
                                 HostResult<Handle> result) {
    if (!result.ok()) return "=e" + std::to_string(result.error);
    // Assigned rather than inserted, so that when the host hands out a number again the newest
    // open owns it.
    handles[result.value] = opens;
    return "=h" + std::to_string(opens++);
}

// A handle with no known open is written "h?", which number reads as -1, and the replay then skips
// the call. The caller holds mutex_.
std::string CallRecorder::handle(std::map<Handle, std::int64_t>& handles, Handle h) {
    const auto found = handles.find(h);
    return found == handles.end() ? std::string("h?") : "h" + std::to_string(found->second);
}

// Takes the mutex itself, and that mutex can't be locked twice by one thread. Methods that need
// handles_ for their line therefore hold the lock and append to calls_ directly instead of coming
// through here.
void CallRecorder::add(std::string text) {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(text));
}

// Finds the calling thread's list, or starts one at the next free index on its first call. The
// index is the number after the "A" in the text.
std::size_t CallRecorder::aheadThread() {
    const std::size_t thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
    const auto [at, fresh] = aheadThreads_.try_emplace(thread, aheadCalls_.size());
    // Both vectors grow together, so one index serves a thread's calls and its count of opens.
    if (fresh) {
        aheadCalls_.emplace_back();
        aheadOpens_.push_back(0);
    }
    return at->second;
}

// Needs mutex_ free on entry, which is why the ahead methods close their own locked block before
// they call it. The default of -1 for after marks a call that waits for nothing.
void CallRecorder::addAhead(std::string text, std::int64_t after) {
    std::lock_guard lock(mutex_);
    aheadCalls_[aheadThread()].push_back({std::move(text), after});
}

std::vector<std::string> CallRecorder::runCalls() const {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<std::vector<std::string>> CallRecorder::aheadCalls() const {
    std::lock_guard lock(mutex_);
    std::vector<std::vector<std::string>> lists;
    // Only the lines are copied out; the marks of how far the run had come appear in text alone.
    for (const auto& calls : aheadCalls_) {
        auto& list = lists.emplace_back();
        for (const auto& call : calls) list.push_back(call.line);
    }
    return lists;
}

// A run's line is "M" and the call's fields; a reading-ahead line is "A" with the list's index,
// then the after mark, then the call's fields. The lists follow one another rather than being
// mixed by time, so the after marks are all that ties them to the run's calls.
std::string CallRecorder::text() const {
    std::lock_guard lock(mutex_);
    std::string text;
    for (const auto& call : calls_) text += "M\t" + call + "\n";
    for (std::size_t t = 0; t < aheadCalls_.size(); ++t)
        for (const auto& call : aheadCalls_[t])
            text += "A" + std::to_string(t) + "\t" + std::to_string(call.after) + "\t" + call.line + "\n";
    return text;
}

// The inner call is made before the lock is taken, so a slow disk doesn't hold up other threads
// that are recording. The handle's id and the line are then made under one lock, which keeps the
// ids in the order of the lines.
HostResult<FileSystem::Handle> CallRecorder::open(const std::string& path, OpenAccess access, bool create) {
    auto result = inner_.open(path, access, create);
    std::lock_guard lock(mutex_);
    calls_.push_back(
        line("open", place(path), accessName(access), create ? "1" : "0", opened(handles_, opens_, result)));
    return result;
}

// Both the size asked for and the size got are listed: a read of 512 bytes at 4096 that gets 100
// ends in 4096, 512, =100. The replay asks for the 512 again.
HostResult<std::size_t> CallRecorder::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto result = inner_.readAt(h, offset, buffer);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("read", handle(handles_, h), std::to_string(offset), std::to_string(buffer.size()),
                          answer(result, std::to_string(result.value))));
    return result;
}

HostResult<std::size_t> CallRecorder::writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    auto result = inner_.writeAt(h, offset, bytes);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("write", handle(handles_, h), std::to_string(offset), std::to_string(bytes.size()),
                          answer(result, std::to_string(result.value))));
    return result;
}

HostResult<std::uint64_t> CallRecorder::length(Handle h) {
    auto result = inner_.length(h);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("length", handle(handles_, h), answer(result, std::to_string(result.value))));
    return result;
}

int CallRecorder::truncate(Handle h, std::uint64_t length) {
    const int error = inner_.truncate(h, length);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("truncate", handle(handles_, h), std::to_string(length), answer(error)));
    return error;
}

int CallRecorder::sync(Handle h) {
    const int error = inner_.sync(h);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("sync", handle(handles_, h), answer(error)));
    return error;
}

// The line is made before the handle is forgotten, or it would read "h?". The handle is forgotten
// even if the close failed, so later use of the same number without a new open is not tied to the
// old id.
int CallRecorder::close(Handle h) {
    const int error = inner_.close(h);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("close", handle(handles_, h), answer(error)));
    handles_.erase(h);
    return error;
}

HostResult<EntryKind> CallRecorder::stat(const std::string& path) {
    auto result = inner_.stat(path);
    add(line("stat", place(path), answer(result, kindName(result.value))));
    return result;
}

// Only the number of entries is kept, not their names.
HostResult<std::vector<DirEntry>> CallRecorder::list(const std::string& directory) {
    auto result = inner_.list(directory);
    add(line("list", place(directory), answer(result, std::to_string(result.value.size()))));
    return result;
}

int CallRecorder::remove(const std::string& path) {
    const int error = inner_.remove(path);
    add(line("remove", place(path), answer(error)));
    return error;
}

int CallRecorder::rename(const std::string& from, const std::string& to) {
    const int error = inner_.rename(from, to);
    add(line("rename", place(from), place(to), answer(error)));
    return error;
}

int CallRecorder::replace(const std::string& from, const std::string& to) {
    const int error = inner_.replace(from, to);
    add(line("replace", place(from), place(to), answer(error)));
    return error;
}

int CallRecorder::link(const std::string& existing, const std::string& to) {
    const int error = inner_.link(existing, to);
    add(line("link", place(existing), place(to), answer(error)));
    return error;
}

int CallRecorder::syncDirectory(const std::string& directory) {
    const int error = inner_.syncDirectory(directory);
    add(line("syncDirectory", place(directory), answer(error)));
    return error;
}

// The stamp itself is not written, just that there was one; the replay needs only the directory to
// ask again.
HostResult<DirectoryStamp> CallRecorder::directoryStamp(const std::string& directory) {
    auto result = inner_.directoryStamp(directory);
    add(line("directoryStamp", place(directory), answer(result, "ok")));
    return result;
}

HostResult<bool> CallRecorder::localDisk(const std::string& directory) {
    auto result = inner_.localDisk(directory);
    add(line("localDisk", place(directory), answer(result, result.value ? "1" : "0")));
    return result;
}

HostResult<FileSystem::Handle> CallRecorder::createNew(const std::string& path) {
    auto result = inner_.createNew(path);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("createNew", place(path), opened(handles_, opens_, result)));
    return result;
}

HostResult<FileFacts> CallRecorder::inspect(const std::string& path) {
    auto result = inner_.inspect(path);
    add(line("inspect", place(path), answer(result, kindName(result.value.kind))));
    return result;
}

HostResult<FileFacts> CallRecorder::inspectFollowed(const std::string& path) {
    auto result = inner_.inspectFollowed(path);
    add(line("inspectFollowed", place(path), answer(result, kindName(result.value.kind))));
    return result;
}

HostResult<std::string> CallRecorder::linkTarget(const std::string& path) {
    auto result = inner_.linkTarget(path);
    add(line("linkTarget", place(path), answer(result, "ok")));
    return result;
}

HostResult<FileSystem::Handle> CallRecorder::lockDirectory(const std::string& directory) {
    auto result = inner_.lockDirectory(directory);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("lockDirectory", place(directory), opened(handles_, opens_, result)));
    return result;
}

int CallRecorder::copyOwnership(const std::string& model, const std::string& path) {
    const int error = inner_.copyOwnership(model, path);
    add(line("copyOwnership", place(model), place(path), answer(error)));
    return error;
}

int CallRecorder::ownLikeItsDirectory(Handle h, const std::string& directory) {
    const int error = inner_.ownLikeItsDirectory(h, directory);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("ownLikeItsDirectory", handle(handles_, h), place(directory), answer(error)));
    return error;
}

HostResult<EntryPermissions> CallRecorder::permissions(const std::string& path) {
    auto result = inner_.permissions(path);
    add(line("permissions", place(path), answer(result, "ok")));
    return result;
}

HostResult<FileStamp> CallRecorder::fileStamp(Handle h) {
    auto result = inner_.fileStamp(h);
    std::lock_guard lock(mutex_);
    calls_.push_back(line("fileStamp", handle(handles_, h), answer(result, "ok")));
    return result;
}

// Without reading ahead in the inner file system no face is handed out. The ahead methods rely on
// that and use inner_.aheadReads() without testing it.
AheadReads* CallRecorder::aheadReads() { return inner_.aheadReads() ? &aheadFace_ : nullptr; }

void CallRecorder::freeDeleted(DeletedFreeing how) {
    inner_.freeDeleted(how);
    add(line("freeDeleted", how == DeletedFreeing::Here    ? "here"
                            : how == DeletedFreeing::Aside ? "aside"
                                                           : "whereSlow"));
}

// The mark is taken once the inner open has returned: with 12 run calls listed by then, the line
// carries 12 and the replay holds this open back until 12 run calls are done.
HostResult<FileSystem::Handle> CallRecorder::aheadOpen(const std::string& path) {
    auto result = inner_.aheadReads()->open(path);
    std::int64_t after = 0;
    std::string answered;
    {
        std::lock_guard lock(mutex_);
        after = static_cast<std::int64_t>(calls_.size());
        // Ids start at 0 in each thread's list, so an id has meaning only within the list of the
        // thread that opened the handle. The map from handles to ids is shared by all the lists.
        answered = opened(aheadHandles_, aheadOpens_[aheadThread()], result);
    }
    addAhead(line("open", place(path), answered), after);
    return result;
}

HostResult<std::size_t> CallRecorder::aheadReadAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto result = inner_.aheadReads()->readAt(h, offset, buffer);
    std::string id;
    {
        // The id is looked up in a block of its own, because addAhead locks the same mutex again.
        std::lock_guard lock(mutex_);
        id = handle(aheadHandles_, h);
    }
    addAhead(line("read", id, std::to_string(offset), std::to_string(buffer.size()),
                  answer(result, std::to_string(result.value))));
    return result;
}

HostResult<FileStamp> CallRecorder::aheadStamp(Handle h) {
    auto result = inner_.aheadReads()->stamp(h);
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = handle(aheadHandles_, h);
    }
    addAhead(line("stamp", id, answer(result, "ok")));
    return result;
}

void CallRecorder::aheadClose(Handle h) {
    // Forgotten before the close: another thread's open may get the number at once.
    std::string id;
    {
        std::lock_guard lock(mutex_);
        id = handle(aheadHandles_, h);
        aheadHandles_.erase(h);
    }
    inner_.aheadReads()->close(h);
    addAhead(line("close", id));
}

// --- the replay -------------------------------------------------------------------

namespace {

// One parsed line. Which fields count depends on op; the others keep their defaults, and a handle
// of -1 makes the replay skip a call that needs one.
struct Call {
    FsOp op{};
    std::int64_t handle = -1;  // the open's own id for an open
    std::uint64_t offset = 0;  // also a truncate's length
    std::size_t size = 0;
    OpenAccess access = OpenAccess::Read;
    bool flag = false;  // an open's create
    DeletedFreeing freeing = DeletedFreeing::Here;
    std::string path, other;  // host paths
    std::int64_t after = -1;  // an ahead open: the run's calls made before it
};

// Undoes line: empty fields are kept, and even an empty text gives one empty field, so the result
// has a first element to look at. The views point into the text, which must outlive them.
std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> parts;
    while (true) {
        const auto tab = text.find('\t');
        parts.push_back(text.substr(0, tab));
        if (tab == std::string_view::npos) return parts;
        text.remove_prefix(tab + 1);
    }
}

// Reads a plain number or a handle: "42" gives 42 and "h3" gives 3. Where no number follows, as in
// "h?" or an empty field, from_chars leaves value alone and -1 comes back.
std::int64_t number(std::string_view text) {
    if (!text.empty() && (text[0] == 'h')) text.remove_prefix(1);
    std::int64_t value = -1;
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

// The id an open was given when recorded: "=h3" gives 3, while a failure such as "=e2" gives -1,
// which Handles::put ignores.
std::int64_t openedId(std::string_view answerField) {
    return answerField.starts_with("=h") ? number(answerField.substr(2)) : -1;
}

// Puts the replay's root where place left the recorded one out: "~/files/a" under "/tmp/b" becomes
// "/tmp/b/files/a". Paths from outside the root are used as they are.
std::string hostPath(std::string_view placed, const std::string& root) {
    if (placed.starts_with("~")) return root + std::string(placed.substr(1));
    return std::string(placed);
}

// Expects the list's mark, and a reading-ahead line's after field, to be gone already, so that
// f[0] is the call's name. The paths are copied into the Call, which therefore doesn't depend on
// the text.
Call parse(const std::vector<std::string_view>& f, const std::string& root, bool ahead) {
    static const std::pair<std::string_view, FsOp> names[] = {
        {"open", FsOp::Open},
        {"read", FsOp::Read},
        {"write", FsOp::Write},
        {"length", FsOp::Length},
        {"truncate", FsOp::Truncate},
        {"sync", FsOp::Sync},
        {"close", FsOp::Close},
        {"stat", FsOp::Stat},
        {"list", FsOp::List},
        {"remove", FsOp::Remove},
        {"rename", FsOp::Rename},
        {"replace", FsOp::Replace},
        {"link", FsOp::Link},
        {"syncDirectory", FsOp::SyncDirectory},
        {"directoryStamp", FsOp::DirectoryStamp},
        {"localDisk", FsOp::LocalDisk},
        {"createNew", FsOp::CreateNew},
        {"inspect", FsOp::Inspect},
        {"inspectFollowed", FsOp::InspectFollowed},
        {"linkTarget", FsOp::LinkTarget},
        {"lockDirectory", FsOp::LockDirectory},
        {"copyOwnership", FsOp::CopyOwnership},
        {"ownLikeItsDirectory", FsOp::OwnLikeItsDirectory},
        {"permissions", FsOp::Permissions},
        {"fileStamp", FsOp::StampOfFile},
        {"freeDeleted", FsOp::FreeDeleted},
        {"stamp", FsOp::StampOfFile},  // a read ahead's
    };
    Call call;
    const auto found =
        std::find_if(std::begin(names), std::end(names), [&](const auto& name) { return name.first == f[0]; });
    // A name that isn't in the table becomes a stat of its first argument in the run's list; in a
    // reading-ahead list the replay passes over it.
    call.op = found == std::end(names) ? FsOp::Stat : found->second;
    // A field missing from a short line reads as empty instead of past the end of f.
    auto at = [&](std::size_t i) { return i < f.size() ? f[i] : std::string_view(); };
    switch (call.op) {
        case FsOp::Open:
            call.path = hostPath(at(1), root);
            // A reading-ahead open has no access or create field, so its answer stands in field 2
            // and not in field 4.
            if (ahead) {
                call.handle = openedId(at(2));
            } else {
                call.access = at(2) == "w"    ? OpenAccess::Write
                              : at(2) == "rw" ? OpenAccess::ReadWrite
                                              : OpenAccess::Read;
                call.flag = at(3) == "1";
                call.handle = openedId(at(4));
            }
            break;
        case FsOp::CreateNew:
        case FsOp::LockDirectory:
            call.path = hostPath(at(1), root);
            call.handle = openedId(at(2));
            break;
        case FsOp::Read:
        case FsOp::Write:
            call.handle = number(at(1));
            call.offset = static_cast<std::uint64_t>(number(at(2)));
            call.size = static_cast<std::size_t>(number(at(3)));
            break;
        case FsOp::Truncate:
            call.handle = number(at(1));
            call.offset = static_cast<std::uint64_t>(number(at(2)));
            break;
        case FsOp::Length:
        case FsOp::Sync:
        case FsOp::Close:
        case FsOp::StampOfFile: call.handle = number(at(1)); break;
        case FsOp::OwnLikeItsDirectory:
            call.handle = number(at(1));
            call.path = hostPath(at(2), root);
            break;
        case FsOp::Rename:
        case FsOp::Replace:
        case FsOp::Link:
        case FsOp::CopyOwnership:
            call.path = hostPath(at(1), root);
            call.other = hostPath(at(2), root);
            break;
        case FsOp::FreeDeleted:
            call.freeing = at(1) == "aside"       ? DeletedFreeing::Aside
                           : at(1) == "whereSlow" ? DeletedFreeing::WhereSlow
                                                  : DeletedFreeing::Here;
            break;
        default: call.path = hostPath(at(1), root); break;
    }
    return call;
}

// The handles of one thread's replay, by the ids of their opens.
class Handles {
public:
    // Stores nothing if the open failed in the recording or fails now, so calls on that id find -1
    // and are left out. An id past the end fills the gap with -1: id 3 in an empty list makes four
    // slots.
    void put(std::int64_t id, HostResult<FileSystem::Handle> opened) {
        if (id < 0 || !opened.ok()) return;
        if (static_cast<std::size_t>(id) >= handles_.size()) handles_.resize(static_cast<std::size_t>(id) + 1, -1);
        handles_[static_cast<std::size_t>(id)] = opened.value;
    }
    // -1 where the recorded open failed (the call then failed as well).
    FileSystem::Handle get(std::int64_t id) const {
        return id >= 0 && static_cast<std::size_t>(id) < handles_.size() ? handles_[static_cast<std::size_t>(id)] : -1;
    }

private:
    std::vector<FileSystem::Handle> handles_;
};

// The buffer must hold the largest read and zeros the largest write in the list, since the spans
// are made from call.size without a check. Results are dropped, and a failure doesn't stop the
// replay.
void replayRunCall(const Call& call, FileSystem& fs, Handles& handles, std::vector<std::uint8_t>& buffer,
                   const std::vector<std::uint8_t>& zeros) {
    // For an open this is the id about to be filled, so the lookup matters only to the calls that
    // use a handle.
    const FileSystem::Handle h = call.handle >= 0 ? handles.get(call.handle) : -1;
    const bool noHandle = h < 0;
    switch (call.op) {
        case FsOp::Open: handles.put(call.handle, fs.open(call.path, call.access, call.flag)); break;
        case FsOp::CreateNew: handles.put(call.handle, fs.createNew(call.path)); break;
        case FsOp::LockDirectory: handles.put(call.handle, fs.lockDirectory(call.path)); break;
        case FsOp::Read:
            if (!noHandle) (void)fs.readAt(h, call.offset, std::span(buffer.data(), call.size));
            break;
        case FsOp::Write:
            if (!noHandle) (void)fs.writeAt(h, call.offset, std::span(zeros.data(), call.size));
            break;
        case FsOp::Length:
            if (!noHandle) (void)fs.length(h);
            break;
        case FsOp::Truncate:
            if (!noHandle) (void)fs.truncate(h, call.offset);
            break;
        case FsOp::Sync:
            if (!noHandle) (void)fs.sync(h);
            break;
        case FsOp::Close:
            // The slot keeps the closed handle. Ids aren't given out twice within a list, and the
            // recorder writes "h?" for use after a close, so the slot isn't asked for again.
            if (!noHandle) (void)fs.close(h);
            break;
        case FsOp::StampOfFile:
            if (!noHandle) (void)fs.fileStamp(h);
            break;
        case FsOp::OwnLikeItsDirectory:
            if (!noHandle) (void)fs.ownLikeItsDirectory(h, call.path);
            break;
        case FsOp::Stat: (void)fs.stat(call.path); break;
        case FsOp::List: (void)fs.list(call.path); break;
        case FsOp::Remove: (void)fs.remove(call.path); break;
        case FsOp::Rename: (void)fs.rename(call.path, call.other); break;
        case FsOp::Replace: (void)fs.replace(call.path, call.other); break;
        case FsOp::Link: (void)fs.link(call.path, call.other); break;
        case FsOp::SyncDirectory: (void)fs.syncDirectory(call.path); break;
        case FsOp::DirectoryStamp: (void)fs.directoryStamp(call.path); break;
        case FsOp::LocalDisk: (void)fs.localDisk(call.path); break;
        case FsOp::Inspect: (void)fs.inspect(call.path); break;
        case FsOp::InspectFollowed: (void)fs.inspectFollowed(call.path); break;
        case FsOp::LinkTarget: (void)fs.linkTarget(call.path); break;
        case FsOp::CopyOwnership: (void)fs.copyOwnership(call.path, call.other); break;
        case FsOp::Permissions: (void)fs.permissions(call.path); break;
        case FsOp::FreeDeleted: fs.freeDeleted(call.freeing); break;
    }
}

// How far the run's own replay has come, and the reading-ahead threads'
// waits for it: a thread says what it waits for before it sleeps, so the
// run wakes it only then, not after every call.
struct Progress {
    std::atomic<std::int64_t> done{0};
    // Filled before the threads start and not resized afterwards, as advance walks it while the
    // threads use their own entries. The pointers are there because an atomic can't be moved when
    // the vector grows.
    std::vector<std::unique_ptr<std::atomic<std::int64_t>>> wanted;  // per thread, -1: none

    // Counts first and looks at the wishes second, the reverse of awaitAtLeast, so at least one
    // side sees the other and no wake-up is lost. If threads want 12 and 40, reaching 12 clears
    // the first wish and wakes both, since they sleep on the same atomic; the second finds 12
    // below 40 and sleeps again.
    void advance() {
        const std::int64_t now = done.fetch_add(1) + 1;
        for (auto& want : wanted) {
            std::int64_t w = want->load();
            // Swapping the wish for -1 keeps later calls from waking the thread for it again. If
            // the thread has changed its wish meanwhile, the swap fails and the new wish stands.
            if (w >= 0 && now >= w && want->compare_exchange_strong(w, -1)) done.notify_all();
        }
    }
    // The wish has to be stored before done is read; the other way round, the run could pass the
    // count in between and this thread would sleep with nobody to wake it. A count of 0 or less
    // returns without sleeping.
    void awaitAtLeast(std::size_t thread, std::int64_t count) {
        auto& want = *wanted[thread];
        want.store(count);
        for (std::int64_t seen = done.load(); seen < count; seen = done.load()) done.wait(seen);
        want.store(-1);
    }
};

void replayAheadCalls(const std::vector<Call>& calls, AheadReads& reads, Progress& progress, std::size_t thread) {
    Handles handles;
    std::size_t largest = 0;
    for (const auto& call : calls)
        if (call.op == FsOp::Read) largest = std::max(largest, call.size);
    // Each thread has its own buffer, as the threads read at the same time.
    std::vector<std::uint8_t> buffer(largest);
    for (const auto& call : calls) {
        const FileSystem::Handle h = call.op == FsOp::Open ? -1 : handles.get(call.handle);
        switch (call.op) {
            case FsOp::Open:
                // Only opens wait. The reads, stamps and closes come after their open in the same
                // list, so they are held back with it.
                progress.awaitAtLeast(thread, call.after);
                handles.put(call.handle, reads.open(call.path));
                break;
            case FsOp::Read:
                if (h >= 0) (void)reads.readAt(h, call.offset, std::span(buffer.data(), call.size));
                break;
            case FsOp::StampOfFile:
                if (h >= 0) (void)reads.stamp(h);
                break;
            case FsOp::Close:
                if (h >= 0) reads.close(h);
                break;
            default: break;
        }
    }
}

}  // namespace

void replayCalls(const std::string& text, FileSystem& fs, const std::string& root) {
    std::vector<Call> run;
    std::vector<std::vector<Call>> ahead;
    std::size_t largestRead = 0, largestWrite = 0;
    std::string_view rest(text);
    while (!rest.empty()) {
        // A last line without a newline is taken too. Lines of fewer than two fields are passed
        // over and don't count towards the run's progress.
        const auto end = rest.find('\n');
        const std::string_view one = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        auto f = fields(one);
        if (f.size() < 2) continue;
        if (f[0] == "M") {
            f.erase(f.begin());
            run.push_back(parse(f, root, false));
            if (run.back().op == FsOp::Read) largestRead = std::max(largestRead, run.back().size);
            if (run.back().op == FsOp::Write) largestWrite = std::max(largestWrite, run.back().size);
        } else if (f[0].starts_with("A") && f.size() >= 3) {
            const auto thread = static_cast<std::size_t>(number(f[0].substr(1)));
            const std::int64_t after = number(f[1]);
            f.erase(f.begin(), f.begin() + 2);
            // The lists are placed by their number, so "A2" coming first makes three lists and
            // leaves 0 and 1 empty until their lines come.
            if (ahead.size() <= thread) ahead.resize(thread + 1);
            ahead[thread].push_back(parse(f, root, true));
            ahead[thread].back().after = after;
        }
    }

    Progress progress;
    for (std::size_t t = 0; t < ahead.size(); ++t)
        progress.wanted.push_back(std::make_unique<std::atomic<std::int64_t>>(-1));
    std::vector<std::thread> threads;
    AheadReads* reads = fs.aheadReads();
    // If the target has no reading ahead, those lists are left out and the run's calls are made
    // alone. The threads refer to ahead and progress in place, so neither may be resized or go
    // away before the joins; t is copied because the loop goes on changing it.
    if (reads)
        for (std::size_t t = 0; t < ahead.size(); ++t)
            threads.emplace_back([&, t] { replayAheadCalls(ahead[t], *reads, progress, t); });

    Handles handles;
    // Sized once for the largest call in the run's list; a smaller read or write uses the front
    // part.
    std::vector<std::uint8_t> buffer(largestRead);
    const std::vector<std::uint8_t> zeros(largestWrite);
    for (const auto& call : run) {
        replayRunCall(call, fs, handles, buffer, zeros);
        // Called for a skipped call too, because the after marks count the lines of the run's list
        // and not the calls that were really made.
        progress.advance();
    }
    // With the run's list at its end no count may hold a thread back any longer, so done goes to
    // the largest value and all sleepers are woken; a mark beyond the number of run calls would
    // otherwise block the join.
    progress.done.store(std::numeric_limits<std::int64_t>::max());
    progress.done.notify_all();
    for (auto& thread : threads) thread.join();
}

}  // namespace kwz::test
