/*
 * Simulates a disk in memory as a tree of shared nodes, in which files and directories keep their
 * live state beside the state a power loss would leave. A call on a path typically asks the
 * injected faults first, then resolves the path to a parent, a name and a node, checks the
 * request, and counts the change just before applying it. Handles lead to nodes and not to names,
 * so an open file outlives its removal or renaming. Syncs carry live state over to the durable
 * one, a power loss carries it back, and a restart drops the handles and ends the crashed state.
 * The run, the test's setup and the reads ahead share one recursive mutex, since one locked call
 * may make another.
 */
#include "testing/memory_file_system.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <stdexcept>
#include <utility>

#include "files/host_path.h"

namespace kwz {

namespace {

struct Node;
using NodePtr = std::shared_ptr<Node>;
// The order of a directory's names: byte by byte, or, on a directory that
// folds case, without regard to the case of a to z (one name, however spelt).
struct NameOrder {
    // Travels with the map: copying a directory's entries copies this order too, so the live and
    // the durable names are compared alike.
    bool foldCase = false;
    bool operator()(const std::string& a, const std::string& b) const {
        if (!foldCase) return a < b;
        // On a folding directory "Log.txt" and "LOG.TXT" both compare as "LOG.TXT"; neither comes
        // before the other, so the map holds one entry, under the spelling that was inserted.
        return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                            [](char x, char y) { return foldedChar(x) < foldedChar(y); });
    }
    // 'q' is 113, and 113 - 97 + 65 gives 81, which is 'Q'. Bytes outside a to z, such as those of
    // accented letters in UTF-8, stay as they are and so still tell names apart.
    static char foldedChar(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
};
using Entries = std::map<std::string, NodePtr, NameOrder>;
using Bytes = std::shared_ptr<std::string>;

// Files beyond this fail with EFBIG, as a host's file size limit would: a
// record far out in a test must not try to allocate terabytes.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

// One inode: a file (data shared by every name linked to it) or a directory.
// Durable state is what a power loss leaves; `durable` shares the bytes of
// `data` until the next change, so a sync costs no copy.
struct Node {
    bool directory = false;
    // Null for a directory, which is why size() asks for the kind first. A symbolic link has an
    // empty string here.
    Bytes data;
    Bytes durable;
    Entries entries;
    // The names as the last syncDirectory left them. They point to the same nodes as the live
    // entries, so a name and the bytes behind it become durable separately: one by syncing the
    // directory, the other by syncing the file.
    Entries durableEntries;
    std::uint64_t version = 0;         // of the entries; unique among all directories ever made
    std::uint64_t contentVersion = 0;  // of the data; changes with every change of it
    // Drawn when the node is made and kept through renames and further links, so two names with
    // one number are one file.
    std::uint64_t inode = nextInode();
    std::chrono::system_clock::time_point modified{};
    MemoryOwnership ownership;
    std::string linkTarget;    // not empty: a symbolic link to this absolute path
    std::uint64_t device = 1;  // another one: a file system mounted here

    bool symbolicLink() const { return !linkTarget.empty(); }

    static std::uint64_t nextInode() {
        // Static, so every file system of the process draws from it, and atomic, because their
        // separate mutexes do not guard it. The first number given is 1, and content versions come
        // from the same sequence, so no two of them are alike.
        static std::atomic<std::uint64_t> last{0};
        return ++last;
    }

    static NodePtr makeFile() {
        auto node = std::make_shared<Node>();
        node->data = std::make_shared<std::string>();
        // One buffer for both states: a file made by setup counts as synced from the start.
        node->durable = node->data;
        return node;
    }
    static NodePtr makeDirectory(NameCase names) {
        auto node = std::make_shared<Node>();
        node->directory = true;
        // The order has to be set while the map is still empty; the copy into durableEntries on
        // the next line takes the order along.
        node->entries = Entries(NameOrder{names == NameCase::Folding});
        node->durableEntries = node->entries;
        return node;
    }
    std::uint64_t size() const { return directory ? 0 : data->size(); }
    // The bytes to change, copied first if the durable state still shares them.
    std::string& ownData() {
        // A new version is drawn for every request to change, even if the bytes then come out the
        // same, so an equal version means untouched data.
        contentVersion = nextInode();
        // The pointers are compared, not the bytes. After a sync both point to one string, so the
        // first change copies it and leaves the old one as durable; later changes go into the copy
        // directly until the next sync.
        if (data == durable) data = std::make_shared<std::string>(*data);
        return *data;
    }
};

// Path components, '/'-separated; empty parts and "." are ignored and ".."
// goes up, so every path is taken from the root.
std::vector<std::string> components(const std::string& path) {
    std::vector<std::string> parts;
    for (auto& part : splitHostPath(path, PathStyle::Posix).parts) {
        if (part != "..") {
            parts.push_back(std::move(part));
        } else if (!parts.empty()) {
            // Taken back in the text, before any symbolic link is followed: "/a/../b/./c" becomes
            // b, c, and "/link/../x" is "/x" wherever the link leads. A ".." at the root is
            // dropped.
            parts.pop_back();
        }
    }
    return parts;
}

// Where a path leads: its parent directory and leaf name (the root has none).
struct Location {
    // Null for the root and after an error, so look at error before using it. It does not own the
    // directory: it holds good only while the mutex is held and the tree is unchanged. Where a
    // last link was followed, parent and name are those of the target, not of the link.
    Node* parent = nullptr;
    std::string name;
    NodePtr node;  // null when the leaf does not exist
    // A missing leaf is no error, so a caller can create it under parent and name; a missing
    // directory on the way is ENOENT.
    int error = 0;
};

// As a host follows symbolic links, at most this many in one lookup (ELOOP beyond).
constexpr int kMostLinksFollowed = 8;

// Declared ahead because following a link and locating a path call each other. The count of links
// left goes by reference, so one allowance covers the whole lookup, nested links included.
Location locate(const NodePtr& root, const std::string& path, bool followLast, int& linksLeft);

// The node a symbolic link leads to (itself when it is no link).
Location followed(const NodePtr& root, Location at, int& linksLeft) {
    if (at.error || !at.node || !at.node->symbolicLink()) return at;
    // From 8 the count falls to 0 after eight links, and the ninth gives ELOOP. This is also what
    // ends two links that point to each other.
    if (linksLeft-- <= 0) return Location{nullptr, {}, nullptr, ELOOP};
    // The target is itself located with its last part followed, so a chain of links is walked to
    // its end.
    return locate(root, at.node->linkTarget, true, linksLeft);
}

// Symbolic links among the directories of the path are followed, as a host
// does; the last part only with followLast.
Location locate(const NodePtr& root, const std::string& path, bool followLast, int& linksLeft) {
    Location at;
    auto parts = components(path);
    if (parts.empty()) {
        at.node = root;
        return at;
    }
    Node* dir = root.get();
    NodePtr held;  // keeps a directory reached through a link alive while walking it
    // Walks all parts but the last: for "/a/b/c" it goes through a and b, and c is looked up
    // below, where it may be missing.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        auto it = dir->entries.find(parts[i]);
        if (it == dir->entries.end()) return Location{nullptr, {}, nullptr, ENOENT};
        Location step = followed(root, Location{dir, parts[i], it->second, 0}, linksLeft);
        if (step.error) return Location{nullptr, {}, nullptr, step.error};
        // A link whose target does not exist, standing where a directory is needed.
        if (!step.node) return Location{nullptr, {}, nullptr, ENOENT};
        if (!step.node->directory) return Location{nullptr, {}, nullptr, ENOTDIR};
        held = step.node;
        dir = held.get();
    }
    at.parent = dir;
    // The name as the caller spelt it, which on a folding directory may differ from the stored
    // key. rename and replace rely on this to give an entry a new spelling.
    at.name = parts.back();
    auto it = dir->entries.find(at.name);
    if (it != dir->entries.end()) at.node = it->second;
    return followLast ? followed(root, at, linksLeft) : at;
}

// The path's last part itself, a symbolic link not followed.
Location locate(const NodePtr& root, const std::string& path) {
    int linksLeft = kMostLinksFollowed;
    return locate(root, path, false, linksLeft);
}

// What the path's last part leads to, a symbolic link followed.
Location locateFollowed(const NodePtr& root, const std::string& path) {
    int linksLeft = kMostLinksFollowed;
    return locate(root, path, true, linksLeft);
}

EntryKind kindOf(const Location& at) {
    // Lookup errors count as missing too, so a dangling link or a loop of links comes out as
    // Missing once it has been followed.
    if (at.error || !at.node) return EntryKind::Missing;
    return at.node->directory ? EntryKind::Directory : EntryKind::File;
}

bool isWithin(const Node* candidate, const Node* directory, std::set<const Node*>& seen) {
    if (candidate == directory) return true;
    // The set keeps a directory from being walked twice. One can be reached by two paths after a
    // power loss: moved from A to B with only B synced, it stands again in A and also in B.
    if (!directory->directory || !seen.insert(directory).second) return false;
    // The search goes downwards from the directory, since a node does not know its parent.
    for (const auto& [name, child] : directory->entries)
        if (isWithin(candidate, child.get(), seen)) return true;
    return false;
}

// True when `node` is `directory` or lies below it: a directory cannot move into itself.
bool isWithin(const Node* node, const Node* directory) {
    std::set<const Node*> seen;
    return isWithin(node, directory, seen);
}

// A directory's link count as POSIX keeps it: its entry, its own "." and
// the ".." of each directory in it.
std::uint64_t directoryLinks(const Node& directory) {
    std::uint64_t links = 2;
    // A directory with three files and two directories in it has 4 links. A symbolic link to a
    // directory adds nothing, as its own node is not a directory.
    for (const auto& [name, child] : directory.entries) links += child->directory ? 1 : 0;
    return links;
}

// The names a node has anywhere under root (its hard links).
std::uint64_t linkCount(const Node* root, const Node* node) {
    // Counts names in the live tree, so a file removed while open has 0. The whole tree is walked
    // for every count, as nodes keep no number of their own.
    std::uint64_t count = 0;
    std::set<const Node*> seen;
    auto walk = [&](auto& self, const Node* dir) -> void {
        if (!seen.insert(dir).second) return;
        for (const auto& [name, child] : dir->entries) {
            if (child.get() == node) ++count;
            if (child->directory) self(self, child.get());
        }
    };
    walk(walk, root);
    return count;
}

}  // namespace

struct MemoryFileSystem::State {
    // The tally's workers read while the run goes on.
    std::recursive_mutex mutex;
    struct OpenFile {
        NodePtr node;
        // As given when the handle was opened. Faults and bad spots are matched against it, even
        // after the file has been renamed.
        std::string path;
        OpenAccess access;
        // Set for a handle made by lockDirectory. The lock is nothing but this handle, so closing
        // it or a restart frees the directory.
        bool directoryLock = false;
    };

    NameCase names;
    NodePtr root;
    std::map<Handle, OpenFile> handles;
    // Only grows, across restarts as well, and the reads ahead draw from it too. A closed handle's
    // number is thus not given out again, and using it fails with EBADF instead of reaching
    // another file.
    Handle nextHandle = 3;
    std::vector<Fault> faults;
    std::vector<BadSpot> badSpots;
    std::optional<std::uint64_t> spaceLimit;
    // Changes let through by mutate. Calls refused before that point, syncs, ownership changes and
    // the test's own setup are not in it.
    std::int64_t mutations = 0;
    std::optional<std::int64_t> crashAt;  // mutation count at which the next change crashes
    std::int64_t syncs = 0;
    // Set by the crash itself and cleared by restart; while it stands, enter answers EIO.
    bool crashed = false;
    std::uint64_t versionClock = 0;
    std::function<std::chrono::system_clock::time_point()> wallClock = [] { return std::chrono::system_clock::now(); };
    bool ownerChangesRefused = false;
    bool inodesByName = false;
    std::map<std::pair<const Node*, std::string>, std::uint64_t> nameInodes;  // by directory and spelling

    std::uint64_t inodeOf(const Location& at) {
        // The root has no parent to be named in, so it keeps its own number in either mode.
        if (!inodesByName || !at.parent) return at.node->inode;
        // The number belongs to the directory and the spelling, not to the file: another file
        // moved onto the name gets the same number, two hard links get different ones, and a
        // renamed file gets the number of its new name. The 0 is a placeholder, replaced at once
        // when the key is new.
        auto [it, added] = nameInodes.try_emplace({at.parent, at.name}, 0);
        if (added) it->second = Node::nextInode();
        return it->second;
    }
    bool localDisk = true;
    MemoryOwnership runningUser;  // only owner and group count

    void modified(Node& node) { node.modified = wallClock(); }

    // The location must hold a node. A symbolic link is described as itself; inspect puts in the
    // kind of its target afterwards.
    FileFacts factsOf(const Location& at) {
        const Node& node = *at.node;
        FileFacts facts;
        facts.symbolicLink = node.symbolicLink();
        facts.kind = node.directory ? EntryKind::Directory : EntryKind::File;
        facts.device = node.device;
        facts.inode = inodeOf(at);
        facts.size = node.size();
        facts.links = node.directory ? directoryLinks(node) : linkCount(root.get(), &node);
        facts.modified = node.modified;
        facts.owner = node.ownership.owner;
        facts.ownedByUser = node.ownership.owner == runningUser.owner;
        return facts;
    }
    bool locked(const Node* directory) const {
        // Locks are found by looking through the open handles; there is no separate table that
        // could fall out of step with them.
        for (const auto& [h, file] : handles)
            if (file.directoryLock && file.node.get() == directory) return true;
        return false;
    }

    explicit State(NameCase nameCase) : names(nameCase), root(Node::makeDirectory(nameCase)) { touch(*root); }

    // The directory's entries have changed: a new version, never given before.
    void touch(Node& directory) { directory.version = ++versionClock; }

    // Every directory reachable from the root: after a power loss or a
    // restart nothing seen before may be taken as still standing.
    void touchAll() {
        std::set<const Node*> seen;
        auto walk = [&](auto& self, Node* node) -> void {
            // The set also ends the walk where a directory can be reached by more than one path.
            if (!node->directory || !seen.insert(node).second) return;
            touch(*node);
            for (const auto& [name, child] : node->entries) self(self, child.get());
        };
        walk(walk, root.get());
    }

    // Reads ahead of the run come to nothing wherever an injected fault is
    // still to come (an open fails, a read gives no byte), so they never
    // spare the run a fault it would have met nor end it on one it would not.
    bool faultAhead(FsOp op, const std::string& path) const {
        if (crashed) return true;
        for (const auto& fault : faults) {
            // Looks at a fault without using it up and without regard to its skip count: a fault
            // that is to let three more opens pass already stops the reads ahead on that path. A
            // negative times counts as still to come.
            if (fault.op == op && fault.times != 0 &&
                (fault.pathContains.empty() || path.find(fault.pathContains) != std::string::npos))
                return true;
        }
        return false;
    }

    // Kept apart from the run's handles, so a restart leaves them open and usedSpace does not see
    // them. The pointer keeps a removed file's bytes alive until the reader closes it.
    std::map<Handle, NodePtr> aheadHandles;

    // EIO once crashed, else the error of the first injected fault that fires.
    int enter(FsOp op, const std::string& path, const std::string& otherPath = {}) {
        if (crashed) return EIO;
        for (auto& fault : faults) {
            // A fault with times 0 is used up but stays in the list; a negative times is not
            // counted down and fires without end.
            if (fault.op != op || fault.times == 0) continue;
            // An empty pathContains fits every path. For calls with two paths, a match in either
            // is enough.
            bool matches = fault.pathContains.empty() || path.find(fault.pathContains) != std::string::npos ||
                           (!otherPath.empty() && otherPath.find(fault.pathContains) != std::string::npos);
            if (!matches) continue;
            // With skip 2 and times 1, the first two matching calls pass, the third fails and the
            // fourth passes again. A skipped fault hands the call on to those after it in the
            // list, so one call can count down several.
            if (fault.skip > 0) {
                --fault.skip;
                continue;
            }
            if (fault.times > 0) --fault.times;
            return fault.error;
        }
        return 0;
    }

    // Called just before a change is applied: counts it, or crashes instead.
    void mutate() {
        // Callers come here after their last check and before touching anything, so a refused call
        // is not counted and a crash leaves the tree as it was. With 5 changes made and a stop
        // asked for after 2 more, crashAt is 7: the counts 5 and 6 pass, and at 7 the change
        // crashes.
        if (crashAt && mutations >= *crashAt) {
            // Set before the throw, so calls made while the run unwinds, such as closes, find the
            // disk gone.
            crashed = true;
            throw SimulatedCrash{};
        }
        ++mutations;
    }

    OpenFile* handle(Handle h) {
        // The pointer stays good while other handles come and go, as map entries do not move, but
        // not past the erasure of this handle.
        auto it = handles.find(h);
        return it == handles.end() ? nullptr : &it->second;
    }

    // Bytes held by every file still reachable by a name or a handle.
    std::uint64_t usedSpace() const {
        std::set<const Node*> seen;
        std::uint64_t used = 0;
        auto count = [&](auto& self, const Node* node) -> void {
            // A file with several names or handles takes its space once.
            if (!seen.insert(node).second) return;
            used += node->size();
            for (const auto& [name, child] : node->entries) self(self, child.get());
        };
        count(count, root.get());
        // A file removed while still open goes on taking space until its last handle is closed.
        for (const auto& [h, file] : handles) count(count, file.node.get());
        return used;
    }

    // How many of `length` bytes at `offset` fit under the space limit.
    std::uint64_t storable(const Node& node, std::uint64_t offset, std::uint64_t length) const {
        if (!spaceLimit) return length;
        std::uint64_t used = usedSpace();
        std::uint64_t available = *spaceLimit > used ? *spaceLimit - used : 0;
        // The furthest this file may reach. With a limit of 100, 90 used and a file of 40 bytes,
        // it is 50: 20 bytes at 35 are cut to 15, and a write at 60 gets 0. Overwriting bytes the
        // file already has fits even on a full disk.
        std::uint64_t maxEnd = node.size() + available;
        if (offset + length <= maxEnd) return length;
        return offset < maxEnd ? maxEnd - offset : 0;
    }

    void powerLoss() {
        std::set<const Node*> seen;
        auto revert = [&](auto& self, Node* node) -> void {
            if (!seen.insert(node).second) return;
            if (!node->directory) {
                // Only a file whose buffers differ gets a new content version; one that was synced
                // keeps its stamp through the power loss.
                if (node->data != node->durable) node->contentVersion = Node::nextInode();
                node->data = node->durable;
                return;
            }
            // The names go back before the walk goes down, so it follows the durable tree: a file
            // created in a directory not synced since is gone, and a removed one is back.
            node->entries = node->durableEntries;
            for (const auto& [name, child] : node->entries) self(self, child.get());
        };
        revert(revert, root.get());
    }

    // Setup: the directory at `path`, made with its parents, all durable.
    Node* makeDirectories(const std::vector<std::string>& parts, std::size_t count) {
        Node* dir = root.get();
        for (std::size_t i = 0; i < count; ++i) {
            // A missing name gives a null entry, filled in just below. The count lets a caller
            // stop short of the last part and make that one itself.
            auto& entry = dir->entries[parts[i]];
            if (!entry) {
                entry = Node::makeDirectory(names);
                touch(*entry);
                touch(*dir);
                dir->durableEntries[parts[i]] = entry;
            }
            // A symbolic link ends here as well: setup does not follow links.
            if (!entry->directory) throw std::logic_error("not a directory: " + parts[i]);
            dir = entry.get();
        }
        return dir;
    }
};

MemoryFileSystem::MemoryFileSystem(NameCase names) : state_(std::make_unique<State>(names)) {}

// --- setup and inspection ---

void MemoryFileSystem::makeDirectory(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto parts = components(path);
    state_->makeDirectories(parts, parts.size());
}

void MemoryFileSystem::makeSymbolicLink(const std::string& path, const std::string& target) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto parts = components(path);
    // The target must be absolute because lookups start from the root. It need not exist, so a
    // test can make a dangling link.
    if (parts.empty() || target.empty() || target.front() != '/') {
        throw std::logic_error("makeSymbolicLink needs a name and an absolute target");
    }
    Node* dir = state_->makeDirectories(parts, parts.size() - 1);
    if (dir->entries.count(parts.back())) throw std::logic_error("makeSymbolicLink onto an entry: " + path);
    auto link = Node::makeFile();
    link->linkTarget = target;
    state_->modified(*link);
    dir->entries[parts.back()] = link;
    dir->durableEntries[parts.back()] = link;
    state_->touch(*dir);
}

void MemoryFileSystem::writeFile(const std::string& path, std::string_view bytes) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto parts = components(path);
    if (parts.empty()) throw std::logic_error("writeFile needs a file name");
    Node* dir = state_->makeDirectories(parts, parts.size() - 1);
    // An existing file keeps its node, so all its hard links and open handles see the new bytes.
    auto& entry = dir->entries[parts.back()];
    if (!entry) {
        entry = Node::makeFile();
        state_->touch(*dir);
    }
    if (entry->directory) throw std::logic_error("writeFile onto a directory: " + path);
    dir->durableEntries[parts.back()] = entry;
    entry->contentVersion = Node::nextInode();
    // A fresh string shared by both states, so the file counts as synced. Setup goes past enter
    // and mutate: it meets no fault and moves no crash point.
    entry->data = std::make_shared<std::string>(bytes);
    entry->durable = entry->data;
    state_->modified(*entry);
}

std::optional<std::string> MemoryFileSystem::readFile(const std::string& path) const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    if (!at.node || at.node->directory) return std::nullopt;
    // The live bytes, synced or not; to see what a power loss leaves, call powerLoss first.
    return *at.node->data;
}

bool MemoryFileSystem::exists(const std::string& path) const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    return locate(state_->root, path).node != nullptr;
}

std::map<std::string, std::string> MemoryFileSystem::files() const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    std::map<std::string, std::string> out;
    std::set<const Node*> seen;
    auto collect = [&](auto& self, const Node* dir, const std::string& prefix) -> void {
        // A directory reachable by two paths is listed under the first one met, while a file shows
        // up under each of its names there.
        if (!seen.insert(dir).second) return;
        for (const auto& [name, child] : dir->entries) {
            if (child->directory)
                self(self, child.get(), prefix + name + "/");
            else
                out[prefix + name] = *child->data;
        }
    };
    collect(collect, state_->root.get(), "/");
    return out;
}

// --- fault injection ---

void MemoryFileSystem::injectFault(Fault fault) {
    // A fault on a call never counted would let its test pass without it.
    if (!faultable(fault.op)) throw std::invalid_argument("MemoryFileSystem cannot fail this call");
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->faults.push_back(std::move(fault));
}
void MemoryFileSystem::injectBadSpot(BadSpot spot) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->badSpots.push_back(std::move(spot));
}
void MemoryFileSystem::clearFaults() {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->faults.clear();
    state_->badSpots.clear();
}
void MemoryFileSystem::setSpaceLimit(std::optional<std::uint64_t> bytes) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    // A limit below what is already used takes nothing away; it stops files from growing.
    state_->spaceLimit = bytes;
}

// --- crash simulation ---

void MemoryFileSystem::setWallClock(std::function<std::chrono::system_clock::time_point()> now) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    // Called from then on with the mutex held, whenever a change dates a node.
    state_->wallClock = std::move(now);
}

void MemoryFileSystem::setModified(const std::string& path, std::chrono::system_clock::time_point when) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    if (!at.node) throw std::logic_error("setModified of a missing path: " + path);
    at.node->modified = when;
}

void MemoryFileSystem::setDevice(const std::string& path, std::uint64_t device) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    if (!at.node) throw std::logic_error("setDevice of a missing path: " + path);
    // Changes this node alone, not what lies below it. open compares a file's device with that of
    // its directory.
    at.node->device = device;
}

void MemoryFileSystem::setOwnership(const std::string& path, MemoryOwnership ownership) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    if (!at.node) throw std::logic_error("setOwnership of a missing path: " + path);
    at.node->ownership = ownership;
}

std::optional<MemoryOwnership> MemoryFileSystem::ownership(const std::string& path) const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    if (!at.node) return std::nullopt;
    return at.node->ownership;
}

void MemoryFileSystem::setLocalDisk(bool local) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->localDisk = local;
}

HostResult<bool> MemoryFileSystem::localDisk(const std::string&) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    return {state_->localDisk, 0};
}

void MemoryFileSystem::refuseOwnerChanges(bool refuse) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->ownerChangesRefused = refuse;
}

void MemoryFileSystem::setRunningUser(unsigned owner, unsigned group) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->runningUser.owner = owner;
    state_->runningUser.group = group;
}

void MemoryFileSystem::numberInodesByName(bool byName) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->inodesByName = byName;
}

bool MemoryFileSystem::directoryLocked(const std::string& path) const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locate(state_->root, path);
    return at.node && state_->locked(at.node.get());
}

void MemoryFileSystem::stopAfterMutations(std::int64_t n) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    // Counted from now, not from the start: 0 makes the very next change crash.
    state_->crashAt = state_->mutations + n;
}
std::int64_t MemoryFileSystem::mutationCount() const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    return state_->mutations;
}
std::int64_t MemoryFileSystem::syncCount() const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    return state_->syncs;
}
bool MemoryFileSystem::crashed() const {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    return state_->crashed;
}
void MemoryFileSystem::powerLoss() {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    state_->powerLoss();
    // After the revert, so the directories that came back get new versions as well. The handles
    // stay until restart.
    state_->touchAll();
}

void MemoryFileSystem::restart() {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    // Frees the directory locks along with the handles. The injected faults, the space limit and
    // the count of changes carry over.
    state_->handles.clear();
    state_->crashed = false;
    // The count of changes has already reached the old crash point, so leaving it set would crash
    // the first change after the restart.
    state_->crashAt.reset();
    state_->touchAll();
}

// --- FileSystem: handles ---

HostResult<FileSystem::Handle> MemoryFileSystem::open(const std::string& path, OpenAccess access, bool create) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Open, path)) return {0, error};
    auto at = locate(state_->root, path);
    if (at.error) return {0, at.error};
    NodePtr node = at.node;
    // The last part is not followed, as with O_NOFOLLOW; links among the directories before it
    // are.
    if (node && node->symbolicLink()) return {0, ELOOP};
    if (node && node->directory) return {0, EISDIR};
    // The parent is there: only the root has none, and as a directory it was turned away on the
    // line before.
    if (node && node->device != at.parent->device) return {0, EXDEV};
    if (!node) {
        if (!create) return {0, ENOENT};
        // Before the file gets its name, so a crash here leaves no trace of it.
        state_->mutate();
        node = Node::makeFile();
        node->durable = std::make_shared<std::string>();  // a created file was empty when last synced
        // The creator's, as a host gives it.
        node->ownership.owner = state_->runningUser.owner;
        node->ownership.group = state_->runningUser.group;
        state_->modified(*node);
        at.parent->entries[at.name] = node;
        state_->touch(*at.parent);
    } else if (access != OpenAccess::Read && linkCount(state_->root.get(), node.get()) > 1) {
        // A write through one name would show under the others too. Reading such a file is
        // allowed.
        return {0, EMLINK};
    }
    Handle h = state_->nextHandle++;
    state_->handles[h] = State::OpenFile{node, path, access};
    return {h, 0};
}

HostResult<FileSystem::Handle> MemoryFileSystem::createNew(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    {
        // The lookup comes first so that either way the call is counted once against the faults on
        // Open: here when the name is taken, otherwise inside open. The mutex is held across both,
        // so no other thread can take the name in between.
        auto at = locate(state_->root, path);
        if (!at.error && at.node) {
            if (int error = state_->enter(FsOp::Open, path)) return {0, error};
            return {0, EEXIST};
        }
    }
    return open(path, OpenAccess::Write, true);
}

HostResult<std::size_t> MemoryFileSystem::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return {0, EIO};
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (int error = state_->enter(FsOp::Read, file->path)) return {0, error};
    if (file->access == OpenAccess::Write) return {0, EBADF};
    const std::string& data = *file->node->data;
    // Reading at or past the end gives no bytes and no error; it also keeps the subtraction below
    // from wrapping.
    if (offset >= data.size()) return {0, 0};
    // From a file of 10 bytes, a buffer of 8 at offset 7 gets 3.
    std::size_t count = std::min<std::size_t>(buffer.size(), data.size() - offset);
    // An empty span may carry no pointer at all, which memcpy may not be given.
    if (count != 0) std::memcpy(buffer.data(), data.data() + offset, count);
    return {count, 0};
}

HostResult<std::size_t> MemoryFileSystem::writeAt(Handle h, std::uint64_t offset, std::span<const std::uint8_t> bytes) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return {0, EIO};
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (int error = state_->enter(FsOp::Write, file->path)) return {0, error};
    if (file->access == OpenAccess::Read) return {0, EBADF};
    // Writing nothing succeeds without counting as a change; further on, a count of 0 would be
    // taken for a full disk.
    if (bytes.empty()) return {0, 0};
    // The first test makes the subtraction in the second one sound, so a huge offset cannot wrap
    // round and pass.
    if (offset > kMaxFileSize || bytes.size() > kMaxFileSize - offset) return {0, EFBIG};
    std::uint64_t length = bytes.size();
    for (auto& spot : state_->badSpots) {
        if (spot.times == 0 || file->path.find(spot.pathContains) == std::string::npos) continue;
        // With a spot at 100, a write of 20 bytes at 90 stores 10, and the next one, at 100 or
        // anywhere beyond, fails. The short write does not use the spot up; the failing one does.
        // Where several spots fit, the length already cut carries on to the next, so the lowest
        // one decides.
        if (offset >= spot.offset) {
            if (spot.times > 0) --spot.times;
            return {0, spot.error};
        }
        if (offset + length > spot.offset) length = spot.offset - offset;
    }
    auto count = static_cast<std::size_t>(state_->storable(*file->node, offset, length));
    // Where some bytes fit, the write succeeds short, and the caller learns of the full disk from
    // its next write.
    if (count == 0) return {0, ENOSPC};
    state_->mutate();
    std::string& data = file->node->ownData();
    // A write beyond the end fills the gap with zeros, which take space like any other bytes.
    if (data.size() < offset + count) data.resize(offset + count, '\0');
    std::memcpy(data.data() + offset, bytes.data(), count);
    state_->modified(*file->node);
    return {count, 0};
}

HostResult<std::uint64_t> MemoryFileSystem::length(Handle h) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return {0, EIO};
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (int error = state_->enter(FsOp::Length, file->path)) return {0, error};
    return {file->node->size(), 0};
}

int MemoryFileSystem::truncate(Handle h, std::uint64_t newLength) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return EIO;
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    if (int error = state_->enter(FsOp::Truncate, file->path)) return error;
    if (file->access == OpenAccess::Read) return EINVAL;  // as ftruncate on a descriptor not open for writing
    if (newLength > kMaxFileSize) return EFBIG;
    state_->mutate();
    // Cuts the file or extends it with zeros. ownData leaves the synced bytes alone, so a power
    // loss brings the old length back.
    file->node->ownData().resize(static_cast<std::size_t>(newLength), '\0');
    state_->modified(*file->node);
    return 0;
}

int MemoryFileSystem::sync(Handle h) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return EIO;
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    if (int error = state_->enter(FsOp::Sync, file->path)) return error;
    // Makes the bytes durable, not the name: a new file also needs its directory synced to survive
    // a power loss.
    file->node->durable = file->node->data;
    ++state_->syncs;
    return 0;
}

int MemoryFileSystem::close(Handle h) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return EIO;
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    int error = state_->enter(FsOp::Close, file->path);
    state_->handles.erase(h);  // even a failed close frees the handle, as close(2) does
    return error;
}

// --- FileSystem: names ---

HostResult<EntryKind> MemoryFileSystem::stat(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Stat, path)) return {EntryKind::Missing, error};
    // Only an injected fault or a crash is an error here; a path that cannot be resolved is
    // reported as Missing with error 0.
    return {kindOf(locateFollowed(state_->root, path)), 0};
}

HostResult<std::vector<DirEntry>> MemoryFileSystem::list(const std::string& directory) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::List, directory)) return {{}, error};
    auto at = locateFollowed(state_->root, directory);
    if (at.error) return {{}, at.error};
    if (!at.node) return {{}, ENOENT};
    if (!at.node->directory) return {{}, ENOTDIR};
    std::vector<DirEntry> entries;
    entries.reserve(at.node->entries.size());
    for (const auto& [name, child] : at.node->entries) {
        // Every entry starts with the full allowance of links, so one long chain does not spoil
        // the entries after it.
        int linksLeft = kMostLinksFollowed;
        const EntryKind kind = kindOf(followed(state_->root, Location{at.node.get(), name, child, 0}, linksLeft));
        // The name is there even if its link leads nowhere, so it is listed as Other instead of
        // Missing.
        entries.push_back({name, kind == EntryKind::Missing ? EntryKind::Other : kind});
    }
    return {std::move(entries), 0};
}

int MemoryFileSystem::remove(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Remove, path)) return error;
    auto at = locate(state_->root, path);
    if (at.error) return at.error;
    if (!at.node) return ENOENT;
    if (at.node->directory) return EISDIR;
    state_->mutate();
    // Takes away the name only. The node lives on through other links and open handles, and until
    // the directory is synced a power loss brings the name back.
    at.parent->entries.erase(at.name);
    state_->touch(*at.parent);
    return 0;
}

// The one step rename and replace share: the name moves, the node stays.
// The new name is spelt as given, also where a directory that folds case
// held it (or the source itself) in another spelling.
template <class State>
void moveEntry(State& state, const Location& source, const Location& target) {
    // One count for the whole move, so a simulated crash falls before it or after it, not between
    // the two names.
    state.mutate();
    NodePtr node = source.node;
    source.parent->entries.erase(source.name);
    // When both names are one entry, the erasure above has already removed it and this finds
    // nothing. Erasing before inserting is what changes the spelling, since a map keeps the key it
    // has when assigned to.
    target.parent->entries.erase(target.name);
    target.parent->entries.emplace(target.name, std::move(node));
    state.touch(*target.parent);
    state.touch(*source.parent);
}

// Both names are one entry: the same name, or on a directory that folds
// case the same name spelt otherwise.
bool sameEntry(const Location& a, const Location& b) {
    if (a.parent != b.parent) return false;
    const auto& order = a.parent->entries.key_comp();
    // Neither comes before the other, which is how the map itself tells equal keys: "Log" and
    // "LOG" are one entry where case is folded and two where it is not.
    return !order(a.name, b.name) && !order(b.name, a.name);
}

int MemoryFileSystem::rename(const std::string& from, const std::string& to) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Rename, from, to)) return error;
    auto source = locate(state_->root, from);
    if (source.error) return source.error;
    if (!source.node) return ENOENT;
    auto target = locate(state_->root, to);
    if (target.error) return target.error;
    // An existing target is refused, even the very same name; only a new spelling of the source's
    // own entry goes through.
    if (target.node && !(sameEntry(source, target) && source.name != target.name)) return EEXIST;
    // The root cannot be moved, and "/a" cannot go to "/a/b/c", which would cut it off from the
    // tree.
    if (!source.parent || isWithin(target.parent, source.node.get())) return EINVAL;
    moveEntry(*state_, source, target);
    return 0;
}

int MemoryFileSystem::replace(const std::string& from, const std::string& to) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Replace, from, to)) return error;
    auto source = locate(state_->root, from);
    if (source.error) return source.error;
    if (!source.node) return ENOENT;
    auto target = locate(state_->root, to);
    if (target.error) return target.error;
    if (!source.parent || !target.parent) return EBUSY;
    // Has to come before the test for one node below, which would take a new spelling for nothing
    // to do.
    if (sameEntry(source, target) && source.name != target.name) {
        moveEntry(*state_, source, target);  // a new spelling of the name
        return 0;
    }
    if (target.node == source.node) return 0;  // two names of one file: rename(2) leaves both
    if (target.node) {
        if (source.node->directory && !target.node->directory) return ENOTDIR;
        if (!source.node->directory && target.node->directory) return EISDIR;
        // Only an empty directory may be replaced, so the move loses no entries.
        if (target.node->directory && !target.node->entries.empty()) return ENOTEMPTY;
    }
    if (isWithin(target.parent, source.node.get())) return EINVAL;
    moveEntry(*state_, source, target);
    return 0;
}

int MemoryFileSystem::link(const std::string& existing, const std::string& to) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Link, existing, to)) return error;
    auto source = locate(state_->root, existing);
    if (source.error) return source.error;
    if (!source.node) return ENOENT;
    if (source.node->directory) return EPERM;
    auto target = locate(state_->root, to);
    if (target.error) return target.error;
    if (target.node) return EEXIST;
    state_->mutate();
    // The same node under a second name: bytes, owner and content version are shared. From here on
    // open refuses the file for writing, as it has two names.
    target.parent->entries[target.name] = source.node;
    state_->touch(*target.parent);
    return 0;
}

int MemoryFileSystem::syncDirectory(const std::string& directory) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::SyncDirectory, directory)) return error;
    auto at = locate(state_->root, directory);
    if (at.error) return at.error;
    if (!at.node) return ENOENT;
    if (!at.node->directory) return ENOTDIR;
    // Copies this directory's names, not what they lead to: a new file whose own bytes were not
    // synced comes back empty after a power loss, and directories below need a sync of their own.
    at.node->durableEntries = at.node->entries;
    ++state_->syncs;
    return 0;
}

HostResult<DirectoryStamp> MemoryFileSystem::directoryStamp(const std::string& directory) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::DirectoryStamp, directory)) return {{}, error};
    auto at = locateFollowed(state_->root, directory);
    if (at.error) return {{}, at.error};
    if (!at.node) return {{}, ENOENT};
    if (!at.node->directory) return {{}, ENOTDIR};
    // Changes when a name is added, moved or removed, and after a power loss or restart. Writing
    // into a file of the directory leaves it alone.
    return {DirectoryStamp{{at.node->version}, true}, 0};
}

HostResult<FileFacts> MemoryFileSystem::inspect(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Inspect, path)) return {{}, error};
    auto at = locate(state_->root, path);
    // A missing path is an answer, not an error: the facts come back with their default values.
    if (at.error || !at.node) return {FileFacts{}, 0};
    FileFacts facts = state_->factsOf(at);
    // The other facts stay those of the link. For a dangling link the kind is Missing while
    // symbolicLink is set, which tells it from a path with nothing there.
    if (facts.symbolicLink) facts.kind = kindOf(locateFollowed(state_->root, path));
    return {facts, 0};
}

HostResult<FileFacts> MemoryFileSystem::inspectFollowed(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Inspect, path)) return {{}, error};
    auto at = locateFollowed(state_->root, path);
    if (at.error || !at.node) return {FileFacts{}, 0};
    return {state_->factsOf(at), 0};
}

HostResult<std::string> MemoryFileSystem::linkTarget(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::Inspect, path)) return {{}, error};
    auto at = locate(state_->root, path);
    if (at.error) return {{}, at.error};
    if (!at.node) return {{}, ENOENT};
    // As readlink(2) answers for a path that is no link.
    if (!at.node->symbolicLink()) return {{}, EINVAL};
    return {at.node->linkTarget, 0};
}

HostResult<FileSystem::Handle> MemoryFileSystem::lockDirectory(const std::string& directory) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::LockDirectory, directory)) return {0, error};
    auto at = locateFollowed(state_->root, directory);
    if (at.error) return {0, at.error};
    if (!at.node) return {0, ENOENT};
    if (!at.node->directory) return {0, ENOTDIR};
    // Answers at once instead of waiting, as flock(2) does with LOCK_NB. A second lock is refused
    // whoever holds the first, the caller included.
    if (state_->locked(at.node.get())) return {0, EWOULDBLOCK};
    Handle h = state_->nextHandle++;
    state_->handles[h] = State::OpenFile{at.node, directory, OpenAccess::Read, true};
    return {h, 0};
}

int MemoryFileSystem::ownLikeItsDirectory(Handle h, const std::string& directory) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    auto dir = locateFollowed(state_->root, directory);
    if (dir.error || !dir.node) return dir.error ? dir.error : ENOENT;
    MemoryOwnership& own = file->node->ownership;
    const MemoryOwnership& want = dir.node->ownership;
    // Asked before the refusal, so a host that refuses owner changes still succeeds where nothing
    // needs changing. The mode plays no part here.
    if (own.owner == want.owner && own.group == want.group) return 0;
    if (state_->ownerChangesRefused) return EPERM;
    own.owner = want.owner;
    own.group = want.group;
    return 0;
}

int MemoryFileSystem::copyOwnership(const std::string& model, const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (int error = state_->enter(FsOp::CopyOwnership, path, model)) return error;
    auto from = locate(state_->root, model);
    auto to = locate(state_->root, path);
    if (from.error || to.error) return from.error ? from.error : to.error;
    if (!from.node || !to.node) return ENOENT;
    // Copied before the owner is looked at, so the mode stays copied even when the owner change
    // ends in EPERM, and a difference in mode alone cannot bring that refusal about.
    to.node->ownership.mode = from.node->ownership.mode;
    if (to.node->ownership == from.node->ownership) return 0;
    if (state_->ownerChangesRefused) return EPERM;
    to.node->ownership = from.node->ownership;
    return 0;
}

namespace {

// The three bits (r, w, x) of the class the user falls in.
unsigned classBits(const MemoryOwnership& entry, const MemoryOwnership& user) {
    // The first class that fits decides, even if a later one would allow more. Mode 0640 gives the
    // owner 6, the group 4 and others 0; with 0077 the owner gets nothing.
    if (entry.owner == user.owner) return (entry.mode >> 6) & 7;
    if (entry.group == user.group) return (entry.mode >> 3) & 7;
    return entry.mode & 7;
}

// Octal: the bit above the nine permission bits, as in Unix modes.
constexpr unsigned kSticky = 01000;

}  // namespace

HostResult<EntryPermissions> MemoryFileSystem::permissions(const std::string& path) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    auto at = locateFollowed(state_->root, path);
    if (at.error) return {{}, at.error};
    if (!at.node) return {{}, ENOENT};
    const MemoryOwnership& user = state_->runningUser;
    const MemoryOwnership& entry = at.node->ownership;
    // Owner 0 passes every test below, as root does on Unix.
    const bool administrator = user.owner == 0;
    EntryPermissions permissions;
    // Of the three bits, 4 is reading and 2 is writing.
    permissions.read = administrator || (classBits(entry, user) & 4) != 0;
    permissions.write = administrator || (classBits(entry, user) & 2) != 0;
    permissions.owner = entry.owner;
    permissions.group = entry.group;
    permissions.ownedByUser = entry.owner == user.owner;
    // The root has no directory to be moved out of, so moveOrRemove keeps its default there. For a
    // link that was followed, this is the target's directory.
    if (at.parent) {
        const MemoryOwnership& directory = at.parent->ownership;
        const bool sticky = (directory.mode & kSticky) != 0;
        // Decided by the directory's write bit, not by the file's. In a directory of mode 01777
        // owned by user 1, user 3 may remove a file of their own but not one owned by user 2;
        // users 1 and 2 may.
        permissions.moveOrRemove =
            administrator || ((classBits(directory, user) & 2) != 0 &&
                              (!sticky || entry.owner == user.owner || directory.owner == user.owner));
    }
    return {permissions, 0};
}

namespace {
// The inode tells a file from another moved onto its name, and the content version tells its
// states apart. It is the node's own number, also when inodes are numbered by name.
FileStamp memoryStamp(const Node& node) {
    // Exact: every change of the data gives a new version.
    return FileStamp{{node.inode, node.contentVersion, node.size()}, true};
}
}  // namespace

HostResult<FileStamp> MemoryFileSystem::fileStamp(Handle h) {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    if (state_->crashed) return {{}, EIO};
    auto* file = state_->handle(h);
    if (!file) return {{}, EBADF};
    return {memoryStamp(*file->node), 0};
}

// Lets other threads read the same nodes through handles of their own. It asks faultAhead and not
// enter, so it uses up no fault meant for the run, and it changes nothing in the tree.
class MemoryFileSystem::Ahead : public AheadReads {
public:
    explicit Ahead(State& state) : state_(state) {}

    HostResult<Handle> open(const std::string& path) override {
        const std::lock_guard<std::recursive_mutex> guard(state_.mutex);
        if (state_.faultAhead(FsOp::Open, path)) return {0, EIO};
        Location at = locate(state_.root, path);
        // Any failed lookup gives ENOENT here, whatever its cause, as a location with an error has
        // no node.
        if (!at.node || at.node->directory) return {0, ENOENT};
        // From the run's counter, so a number given to a worker is not also one of the run's
        // handles.
        const Handle h = state_.nextHandle++;
        state_.aheadHandles[h] = at.node;
        paths_[h] = path;
        return {h, 0};
    }
    HostResult<std::size_t> readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) override {
        const std::lock_guard<std::recursive_mutex> guard(state_.mutex);
        auto it = state_.aheadHandles.find(h);
        if (it == state_.aheadHandles.end()) return {0, EBADF};
        // No failure (a worker's would end the run): nothing read, so no count the run could use.
        if (state_.faultAhead(FsOp::Read, paths_[h])) return {0, 0};
        const std::string& data = *it->second->data;
        if (offset >= data.size()) return {0, 0};
        const std::size_t n = std::min<std::size_t>(buffer.size(), data.size() - static_cast<std::size_t>(offset));
        if (n != 0) std::memcpy(buffer.data(), data.data() + offset, n);
        return {n, 0};
    }
    HostResult<FileStamp> stamp(Handle h) override {
        const std::lock_guard<std::recursive_mutex> guard(state_.mutex);
        auto it = state_.aheadHandles.find(h);
        if (it == state_.aheadHandles.end()) return {{}, EBADF};
        if (state_.crashed) return {{}, EIO};
        return {memoryStamp(*it->second), 0};
    }
    void close(Handle h) override {
        const std::lock_guard<std::recursive_mutex> guard(state_.mutex);
        state_.aheadHandles.erase(h);
        paths_.erase(h);
    }

private:
    State& state_;
    std::map<Handle, std::string> paths_;  // guarded by the state's mutex
};

// Defined here because the owning pointers need State and Ahead complete to delete them, and they
// are complete only in this file.
MemoryFileSystem::~MemoryFileSystem() = default;

AheadReads* MemoryFileSystem::aheadReads() {
    const std::lock_guard<std::recursive_mutex> guard(state_->mutex);
    // Made on the first request and then shared: every caller gets the same object, which belongs
    // to the file system and must not be used after it is gone.
    if (!ahead_) ahead_ = std::make_unique<Ahead>(*state_);
    return ahead_.get();
}

}  // namespace kwz
