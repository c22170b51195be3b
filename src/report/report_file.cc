#include "report/report_file.h"

#include <cerrno>
#include <cstdint>

#include "files/host_path.h"
#include "terminal/escape_text.h"

namespace kwz {

namespace {

// Host paths and error texts: any byte that is not UTF-8 (or is a control)
// as \xNN, so that a message is safe to print.
std::string hostText(std::string_view text) { return escapeHostText(text); }

}  // namespace

ReportFile::ReportFile(FileSystem& fs, std::string path, std::string tempSuffix, std::string kind)
    : fs_(fs), path_(std::move(path)), tempSuffix_("." + std::move(tempSuffix) + ".tmp"),
      tempPath_(path_ + tempSuffix_), kind_(std::move(kind)) {}

std::string ReportFile::directory() const { return hostParent(path_, fs_.pathStyle()); }

std::optional<std::string> ReportFile::failure(const std::string& what, int error) const {
    return "cannot " + what + " the " + kind_ + " " + hostText(path_) + ": " + hostText(fs_.errorText(error));
}

namespace {

// Links followed one after the other before the report gives up on a chain.
constexpr int kMostLinksFollowed = 8;

std::string ownerText(const FileFacts& facts) {
    return facts.owner ? "user " + std::to_string(*facts.owner) : std::string("an owner this host cannot tell");
}

}  // namespace

// The report replaces the file a link names, not the link; but only a link
// that the run's own user made, into a directory of that user's: a link
// planted by someone else (the door's user, with kwzmaint run as root) would
// let them have any file replaced by the report.
std::optional<std::string> ReportFile::followLinks() {
    const PathStyle style = fs_.pathStyle();
    for (int followed = 0; followed < kMostLinksFollowed; ++followed) {
        const auto facts = fs_.inspect(path_);
        if (!facts.ok() || !facts.value.symbolicLink) return std::nullopt;
        if (!facts.value.owner || !facts.value.ownedByUser) {
            return "the " + kind_ + " " + hostText(path_) + " is a symbolic link of " + ownerText(facts.value) +
                   ", not of the user kwzmaint runs as: it is not followed; name the file itself";
        }
        const auto target = fs_.linkTarget(path_);
        if (!target.ok()) return failure("follow the link of", target.error);
        std::string next = isAbsoluteHostPath(target.value, style)
                               ? target.value
                               : joinHostPath(hostParent(path_, style), target.value, style);
        const std::string into = hostParent(next, style);
        const auto directory = fs_.inspectFollowed(into);
        if (directory.ok() && directory.value.kind == EntryKind::Directory &&
            (!directory.value.owner || !directory.value.ownedByUser)) {
            return "the " + kind_ + " " + hostText(path_) + " is a symbolic link into " + hostText(into) +
                   ", a directory of " + ownerText(directory.value) +
                   ", not of the user kwzmaint runs as: it is not followed; name the file itself";
        }
        path_ = std::move(next);
        tempPath_ = path_ + tempSuffix_;  // beside the file that is finally replaced
    }
    return "the " + kind_ + " " + hostText(path_) + " is a symbolic link after " + std::to_string(kMostLinksFollowed) +
           " others: it is not followed; name the file itself";
}

std::optional<std::string> ReportFile::probe(const Refusal& refused) {
    if (auto refusal = followLinks()) return refusal;
    if (refused) {
        if (auto refusal = refused(path_)) return refusal;
    }
    const auto kind = fs_.stat(path_);
    if (kind.ok() && kind.value == EntryKind::Directory) return failure("write", EISDIR);
    // A device, a FIFO or a socket is never replaced by a file of ours.
    if (kind.ok() && kind.value == EntryKind::Other) {
        return "the " + kind_ + " " + hostText(path_) + " exists and is not a regular file";
    }
    auto handle = fs_.open(tempPath_, OpenAccess::Write, true);
    if (!handle.ok()) return failure("create", handle.error);
    // Only the creation was the question. An empty file's close loses nothing,
    // and one left behind is the same temporary file the report is written to.
    (void)fs_.close(handle.value);
    (void)fs_.remove(tempPath_);
    return std::nullopt;
}

std::optional<std::string> ReportFile::write(std::string_view text) {
    // A temporary file left by a killed run with this process id is not ours
    // to append to; it goes, and ours is made new and empty (a share may
    // refuse to cut a file's length).
    (void)fs_.remove(tempPath_);
    auto handle = fs_.createNew(tempPath_);
    if (!handle.ok()) return failure("create", handle.error);
    // Tidying after a failure: the failure is what the sysop is told.
    const auto abandon = [&](const std::string& what, int error) {
        (void)fs_.close(handle.value);
        (void)fs_.remove(tempPath_);
        return failure(what, error);
    };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    auto written = fs_.writeAt(handle.value, 0, {bytes, text.size()});
    if (!written.ok()) return abandon("write", written.error);
    if (written.value < text.size()) return abandon("write", ENOSPC);
    if (int error = fs_.sync(handle.value)) return abandon("write", error);
    if (int error = fs_.close(handle.value)) {
        (void)fs_.remove(tempPath_);  // tidying: the close's failure is the one told
        return failure("write", error);
    }
    if (int error = fs_.replace(tempPath_, path_)) {
        (void)fs_.remove(tempPath_);  // tidying: the failed replace is the one told
        return failure("put in place", error);
    }
    // The report is complete under its name; a failed directory sync only
    // leaves it less sure to survive a power cut, which is no reason to
    // call it unwritten.
    (void)fs_.syncDirectory(directory());
    return std::nullopt;
}

}  // namespace kwz
