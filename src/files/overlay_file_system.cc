#include "files/overlay_file_system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

namespace kwz {

namespace {

// Kept files are held in memory: a record far out must not allocate terabytes.
constexpr std::uint64_t kMaxFileSize = std::uint64_t{1} << 30;

// One file as the overlay sees it: the bytes of a base file until the first
// write copies them in, or bytes of its own. Several names may share it.
struct Node {
    std::string basePath;
    bool copied = false;
    std::string data;
};
using NodePtr = std::shared_ptr<Node>;

// A path cut into the directory that holds it and its name, normalized so
// that "a//b/./c" and "a/b/c" meet in one entry.
struct Place {
    std::string full;
    std::string parent;
    std::string name;  // empty for the root or "."
};

Place placeOf(const std::string& path, PathStyle style) {
    const HostPathParts split = splitHostPath(path, style);
    auto join = [&](std::size_t count) {
        std::string out = split.root;
        for (std::size_t i = 0; i < count; ++i) out = joinHostPath(out, split.parts[i], style);
        return out.empty() ? std::string(".") : out;
    };
    if (split.parts.empty()) return {join(0), join(0), ""};
    return {join(split.parts.size()), join(split.parts.size() - 1), split.parts.back()};
}

// What stands at a path: a file of the overlay, or what the base has there.
struct View {
    EntryKind kind = EntryKind::Missing;
    NodePtr node;  // set for a file the overlay holds
    int error = 0;
};

}  // namespace

struct OverlayFileSystem::State {
    struct OpenFile {
        NodePtr node;
        OpenAccess access;
        std::optional<Handle> base;  // for reads of a file not yet copied
    };

    explicit State(FileSystem& b) : base(b) {}

    FileSystem& base;
    // Directory -> name -> file, or null where a name of the base was removed.
    std::map<std::string, std::map<std::string, NodePtr>> entries;
    std::map<Handle, OpenFile> handles;
    Handle nextHandle = 1;
    // Directory -> number of changes the overlay has made to its entries.
    std::map<std::string, std::uint64_t> changes;

    // Puts `node` (null: a removal) at the place, as a change of its directory's entries.
    void setEntry(const Place& place, NodePtr node) {
        entries[place.parent][place.name] = std::move(node);
        ++changes[place.parent];
    }

    const NodePtr* entryAt(const Place& place) const {
        if (place.name.empty()) return nullptr;
        auto dir = entries.find(place.parent);
        if (dir == entries.end()) return nullptr;
        auto it = dir->second.find(place.name);
        return it == dir->second.end() ? nullptr : &it->second;
    }

    View view(const Place& place) const {
        if (const NodePtr* entry = entryAt(place)) {
            if (*entry) return {EntryKind::File, *entry, 0};
            return {};
        }
        // Entries are only ever made at names that are no directory, so an
        // entry at the parent means the path lies below a file or nothing.
        if (!place.name.empty() && entryAt(placeOf(place.parent, base.pathStyle()))) return {};
        auto found = base.stat(place.full);
        return {found.value, nullptr, found.error};
    }

    // ENOENT or ENOTDIR unless the place's directory exists, as a creation needs.
    int parentError(const Place& place) const {
        if (place.name.empty()) return EEXIST;
        View parent = view(placeOf(place.parent, base.pathStyle()));
        if (parent.error) return parent.error;
        if (parent.kind == EntryKind::Missing) return ENOENT;
        return parent.kind == EntryKind::Directory ? 0 : ENOTDIR;
    }

    // The overlay's file at a place that holds a file, made from the base's on first use.
    NodePtr nodeAt(const Place& place, const View& seen) {
        if (seen.node) return seen.node;
        auto node = std::make_shared<Node>();
        node->basePath = place.full;
        entries[place.parent][place.name] = node;
        return node;
    }

    int copyIn(Node& node) {
        if (node.copied) return 0;
        auto opened = base.open(node.basePath, OpenAccess::Read, false);
        if (!opened.ok()) return opened.error;
        int error = readWhole(opened.value, node.data);
        // Opened for reading only: its close cannot lose anything, and the copy is whole or the error says not.
        (void)base.close(opened.value);
        if (!error) node.copied = true;
        return error;
    }

    int readWhole(Handle h, std::string& out) {
        auto size = base.length(h);
        if (!size.ok()) return size.error;
        if (size.value > kMaxFileSize) return EFBIG;
        out.assign(static_cast<std::size_t>(size.value), '\0');
        std::size_t done = 0;
        while (done < out.size()) {
            auto read = base.readAt(h, done, {reinterpret_cast<std::uint8_t*>(out.data()) + done, out.size() - done});
            if (!read.ok()) return read.error;
            if (read.value == 0) break;
            done += read.value;
        }
        out.resize(done);
        return 0;
    }

    OpenFile* handle(Handle h) {
        auto it = handles.find(h);
        return it == handles.end() ? nullptr : &it->second;
    }

    // Moves the file at `from` to `to`, leaving `from` removed.
    void move(const Place& from, const View& source, const Place& to) {
        NodePtr node = nodeAt(from, source);
        setEntry(to, node);
        setEntry(from, nullptr);
    }

    // The checks shared by rename and replace on the source.
    static int sourceError(const View& source) {
        if (source.error) return source.error;
        if (source.kind == EntryKind::Missing) return ENOENT;
        return source.kind == EntryKind::Directory ? ENOTSUP : 0;
    }
};

OverlayFileSystem::OverlayFileSystem(FileSystem& base) : state_(std::make_unique<State>(base)) {}

OverlayFileSystem::~OverlayFileSystem() {
    // The base handles were opened for reading only: nothing is lost if one's close fails.
    for (auto& [h, file] : state_->handles)
        if (file.base) (void)state_->base.close(*file.base);
}

HostResult<bool> OverlayFileSystem::localDisk(const std::string& directory) {
    return state_->base.localDisk(directory);
}

HostResult<FileSystem::Handle> OverlayFileSystem::createNew(const std::string& path) {
    const View seen = state_->view(placeOf(path, pathStyle()));
    if (seen.error) return {0, seen.error};
    if (seen.kind != EntryKind::Missing) return {0, EEXIST};
    return open(path, OpenAccess::Write, true);
}

HostResult<FileSystem::Handle> OverlayFileSystem::open(const std::string& path, OpenAccess access, bool create) {
    Place place = placeOf(path, pathStyle());
    View seen = state_->view(place);
    if (seen.error) return {0, seen.error};
    NodePtr node;
    std::optional<Handle> baseHandle;
    if (seen.kind == EntryKind::Missing) {
        int parent = state_->parentError(place);
        if (!create) return {0, parent == ENOTDIR ? ENOTDIR : ENOENT};
        if (parent) return {0, parent};
        node = std::make_shared<Node>();
        node->copied = true;
        state_->setEntry(place, node);
    } else {
        if (!seen.node) {
            // The base answers for directories and other kinds, and refuses what it cannot read.
            auto opened = state_->base.open(place.full, OpenAccess::Read, false);
            if (!opened.ok()) return {0, opened.error};
            baseHandle = opened.value;
            // Refused as the base would refuse it, though the overlay only copies it.
            if (access != OpenAccess::Read) {
                auto facts = state_->base.inspect(place.full);
                if (facts.ok() && facts.value.links > 1) {
                    (void)state_->base.close(opened.value);  // read only, and the refusal is the answer
                    return {0, EMLINK};
                }
            }
        }
        node = state_->nodeAt(place, seen);
        if (!node->copied && !baseHandle) {
            auto opened = state_->base.open(node->basePath, OpenAccess::Read, false);
            if (!opened.ok()) return {0, opened.error};
            baseHandle = opened.value;
        }
    }
    Handle h = state_->nextHandle++;
    state_->handles[h] = State::OpenFile{node, access, baseHandle};
    return {h, 0};
}

HostResult<std::size_t> OverlayFileSystem::readAt(Handle h, std::uint64_t offset, std::span<std::uint8_t> buffer) {
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (file->access == OpenAccess::Write) return {0, EBADF};
    const Node& node = *file->node;
    if (!node.copied) return state_->base.readAt(*file->base, offset, buffer);
    if (offset >= node.data.size()) return {0, 0};
    std::size_t count = std::min<std::size_t>(buffer.size(), node.data.size() - offset);
    std::memcpy(buffer.data(), node.data.data() + offset, count);
    return {count, 0};
}

HostResult<std::size_t> OverlayFileSystem::writeAt(Handle h, std::uint64_t offset,
                                                   std::span<const std::uint8_t> bytes) {
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (file->access == OpenAccess::Read) return {0, EBADF};
    if (bytes.empty()) return {0, 0};
    if (offset > kMaxFileSize || bytes.size() > kMaxFileSize - offset) return {0, EFBIG};
    Node& node = *file->node;
    if (int error = state_->copyIn(node)) return {0, error};
    if (node.data.size() < offset + bytes.size()) node.data.resize(offset + bytes.size(), '\0');
    std::memcpy(node.data.data() + offset, bytes.data(), bytes.size());
    return {bytes.size(), 0};
}

HostResult<std::uint64_t> OverlayFileSystem::length(Handle h) {
    auto* file = state_->handle(h);
    if (!file) return {0, EBADF};
    if (!file->node->copied) return state_->base.length(*file->base);
    return {file->node->data.size(), 0};
}

int OverlayFileSystem::truncate(Handle h, std::uint64_t newLength) {
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    if (file->access == OpenAccess::Read) return EINVAL;
    if (newLength > kMaxFileSize) return EFBIG;
    Node& node = *file->node;
    if (newLength == 0) {
        // Emptied before it is written, as every text file the run writes: nothing to copy.
        node.data.clear();
        node.copied = true;
        return 0;
    }
    if (int error = state_->copyIn(node)) return error;
    node.data.resize(static_cast<std::size_t>(newLength), '\0');
    return 0;
}

int OverlayFileSystem::sync(Handle h) { return state_->handle(h) ? 0 : EBADF; }

int OverlayFileSystem::close(Handle h) {
    auto* file = state_->handle(h);
    if (!file) return EBADF;
    int error = file->base ? state_->base.close(*file->base) : 0;
    state_->handles.erase(h);
    return error;
}

HostResult<EntryKind> OverlayFileSystem::stat(const std::string& path) {
    View seen = state_->view(placeOf(path, pathStyle()));
    return {seen.kind, seen.error};
}

HostResult<std::vector<DirEntry>> OverlayFileSystem::list(const std::string& directory) {
    Place place = placeOf(directory, pathStyle());
    if (const NodePtr* entry = state_->entryAt(place)) return {{}, *entry ? ENOTDIR : ENOENT};
    auto listed = state_->base.list(place.full);
    if (!listed.ok()) return listed;
    auto dir = state_->entries.find(place.full);
    if (dir == state_->entries.end()) return listed;
    std::vector<DirEntry> merged;
    merged.reserve(listed.value.size() + dir->second.size());
    for (auto& entry : listed.value)
        if (!dir->second.count(entry.name)) merged.push_back(std::move(entry));
    for (const auto& [name, node] : dir->second)
        if (node) merged.push_back({name, EntryKind::File});
    return {std::move(merged), 0};
}

int OverlayFileSystem::remove(const std::string& path) {
    Place place = placeOf(path, pathStyle());
    View seen = state_->view(place);
    if (seen.error) return seen.error;
    if (seen.kind == EntryKind::Missing) return ENOENT;
    if (seen.kind == EntryKind::Directory) return EISDIR;
    state_->setEntry(place, nullptr);
    return 0;
}

int OverlayFileSystem::rename(const std::string& from, const std::string& to) {
    Place source = placeOf(from, pathStyle()), target = placeOf(to, pathStyle());
    View seen = state_->view(source);
    if (int error = State::sourceError(seen)) return error;
    View existing = state_->view(target);
    if (existing.error) return existing.error;
    if (existing.kind != EntryKind::Missing) return EEXIST;
    if (int error = state_->parentError(target)) return error;
    state_->move(source, seen, target);
    return 0;
}

int OverlayFileSystem::replace(const std::string& from, const std::string& to) {
    Place source = placeOf(from, pathStyle()), target = placeOf(to, pathStyle());
    View seen = state_->view(source);
    if (int error = State::sourceError(seen)) return error;
    View existing = state_->view(target);
    if (existing.error) return existing.error;
    if (existing.kind == EntryKind::Directory) return EISDIR;
    if (source.full == target.full || (seen.node && seen.node == existing.node)) return 0;  // as rename(2)
    if (existing.kind == EntryKind::Missing)
        if (int error = state_->parentError(target)) return error;
    state_->move(source, seen, target);
    return 0;
}

int OverlayFileSystem::link(const std::string& existingPath, const std::string& to) {
    Place source = placeOf(existingPath, pathStyle()), target = placeOf(to, pathStyle());
    View seen = state_->view(source);
    if (seen.error) return seen.error;
    if (seen.kind == EntryKind::Missing) return ENOENT;
    if (seen.kind == EntryKind::Directory) return EPERM;
    View existing = state_->view(target);
    if (existing.error) return existing.error;
    if (existing.kind != EntryKind::Missing) return EEXIST;
    if (int error = state_->parentError(target)) return error;
    NodePtr node = state_->nodeAt(source, seen);
    state_->setEntry(target, node);
    return 0;
}

int OverlayFileSystem::syncDirectory(const std::string& directory) {
    View seen = state_->view(placeOf(directory, pathStyle()));
    if (seen.error) return seen.error;
    if (seen.kind == EntryKind::Missing) return ENOENT;
    return seen.kind == EntryKind::Directory ? 0 : ENOTDIR;
}

HostResult<DirectoryStamp> OverlayFileSystem::directoryStamp(const std::string& directory) {
    Place place = placeOf(directory, pathStyle());
    if (const NodePtr* entry = state_->entryAt(place)) return {{}, *entry ? ENOTDIR : ENOENT};
    auto stamp = state_->base.directoryStamp(place.full);
    if (!stamp.ok()) return stamp;
    auto own = state_->changes.find(place.full);
    // A base that fills the stamp leaves no room for the overlay's own
    // count: then there is no stamp, and listings are not trusted later.
    if (!stamp.value.words.append(own == state_->changes.end() ? 0 : own->second)) return {{}, ENOTSUP};
    return stamp;
}

HostResult<FileFacts> OverlayFileSystem::inspect(const std::string& path) {
    Place place = placeOf(path, pathStyle());
    if (const NodePtr* entry = state_->entryAt(place)) {
        if (!*entry) return {FileFacts{}, 0};
        if (!(*entry)->copied) return state_->base.inspect((*entry)->basePath);
        FileFacts facts;
        facts.kind = EntryKind::File;
        facts.size = (*entry)->data.size();
        return {facts, 0};
    }
    if (!place.name.empty() && state_->entryAt(placeOf(place.parent, pathStyle()))) return {FileFacts{}, 0};
    return state_->base.inspect(place.full);
}

HostResult<FileSystem::Handle> OverlayFileSystem::lockDirectory(const std::string& directory) {
    auto locked = state_->base.lockDirectory(directory);
    if (!locked.ok()) return locked;
    Handle h = state_->nextHandle++;
    state_->handles[h] = State::OpenFile{std::make_shared<Node>(), OpenAccess::Read, locked.value};
    return {h, 0};
}

int OverlayFileSystem::copyOwnership(const std::string& model, const std::string& path) {
    for (const auto& name : {model, path}) {
        View seen = state_->view(placeOf(name, pathStyle()));
        if (seen.error) return seen.error;
        if (seen.kind == EntryKind::Missing) return ENOENT;
    }
    return 0;
}

HostResult<EntryPermissions> OverlayFileSystem::permissions(const std::string& path) {
    Place place = placeOf(path, pathStyle());
    if (const NodePtr* entry = state_->entryAt(place)) {
        if (!*entry) return {{}, ENOENT};
        if (!(*entry)->basePath.empty()) return state_->base.permissions((*entry)->basePath);
        auto directory = state_->base.permissions(place.parent);
        if (!directory.ok()) return directory;
        EntryPermissions own;
        own.read = own.write = true;
        own.moveOrRemove = directory.value.write;
        own.ownedByUser = true;  // owner and group numbers unknown: 0
        return {own, 0};
    }
    if (!place.name.empty() && state_->entryAt(placeOf(place.parent, pathStyle()))) return {{}, ENOENT};
    return state_->base.permissions(place.full);
}

std::string OverlayFileSystem::errorText(int error) const { return state_->base.errorText(error); }

PathStyle OverlayFileSystem::pathStyle() const { return state_->base.pathStyle(); }

}  // namespace kwz
