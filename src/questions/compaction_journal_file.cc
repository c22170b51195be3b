#include "questions/compaction_journal_file.h"

#include <vector>

#include "questions/compaction_journal.h"

namespace kwz {

namespace {

std::optional<std::string> readWholeFile(RunContext& ctx, const std::string& path) {
    auto size = fileSizeProbe(ctx.files, path);
    if (size < 0) return std::nullopt;
    // The file can be gone between the probe and the open; that too counts as no journal.
    if (!ctx.files.openRecordIfPresent(path, kJournalChannel, kJournalBlock)) return std::nullopt;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    auto got =
        ctx.files.readBytes(kJournalChannel, 0, std::span(reinterpret_cast<std::uint8_t*>(bytes.data()), bytes.size()));
    ctx.files.closeChannel(kJournalChannel);
    // Cuts the buffer to the bytes really read, so a short read leaves no zero-filled tail to pass
    // for content.
    bytes.resize(got);
    return bytes;
}

// One removal, no probe: a file server may refuse to remove a file that
// was opened and closed a moment before (Samba answers EBUSY).
void removeIfPresent(RunContext& ctx, const std::string& path) {
    ctx.files.trap().lowerNotFoundFlag();
    (void)ctx.files.deleteFileIfPresent(path);
}

void writeJournalAs(RunContext& ctx, const std::string& path, const CompactionPlan& plan) {
    const auto bytes = encodeJournal(plan);
    ctx.files.openRecord(path, kJournalChannel, kJournalBlock, Access::Default);
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    for (std::size_t block = 0; block * kJournalBlock < bytes.size(); ++block) {
        std::span<const std::uint8_t> record(data + block * kJournalBlock, kJournalBlock);
        ctx.files.writeRecord(kJournalChannel, static_cast<std::int64_t>(block + 1), record);
    }
    ctx.files.syncChannel(kJournalChannel);
    ctx.files.closeChannel(kJournalChannel);
    ctx.files.syncDirectoryOf(path);
}

}  // namespace

std::string journalFileName(const RunContext& ctx, JournalStage stage) {
    return ctx.dataDir + (stage == JournalStage::SettingAside ? "KWZVOTE.JNL" : "KWZVOTE.JN2");
}

std::string journalCopyFileName(const RunContext& ctx) { return ctx.dataDir + "KWZVOTE.JNX"; }

std::optional<std::string> readJournalBytes(RunContext& ctx, JournalStage stage) {
    return readWholeFile(ctx, journalFileName(ctx, stage));
}

void removeTornJournal(RunContext& ctx) {
    const auto path = journalFileName(ctx, JournalStage::SettingAside);
    ctx.observer.onWarning("journal-discarded", "Discarded the incomplete compaction journal " +
                                                    ctx.files.resolve(path).fullForm +
                                                    ": the run that wrote it stopped before changing any file");
    ctx.files.deleteFile(path);
}

void writeJournal(RunContext& ctx, const CompactionPlan& plan) {
    writeJournalAs(ctx, journalFileName(ctx, JournalStage::SettingAside), plan);
}

void replaceJournal(RunContext& ctx, const CompactionPlan& plan, JournalStage stage) {
    const auto copy = journalCopyFileName(ctx);
    removeIfPresent(ctx, copy);  // a copy a stop left half written
    writeJournalAs(ctx, copy, plan);
    const auto first = journalFileName(ctx, JournalStage::SettingAside);
    ctx.files.replaceFile(copy, first);
    ctx.files.syncDirectoryOf(first);
    // Until it is gone the second stage's journal is the one carried out, and extended again.
    if (stage == JournalStage::Placing) {
        ctx.files.deleteFile(journalFileName(ctx, stage));
        ctx.files.syncDirectoryOf(first);
    }
}

void advanceJournal(RunContext& ctx) {
    const auto placing = journalFileName(ctx, JournalStage::Placing);
    ctx.files.renameFile(journalFileName(ctx, JournalStage::SettingAside), placing);
    ctx.files.syncDirectoryOf(placing);
}

void removeJournal(RunContext& ctx) {
    const auto path = journalFileName(ctx, JournalStage::Placing);
    removeIfPresent(ctx, path);
    // What a stop in the middle of replacing a journal can leave beside it:
    // an extension of this one that was never carried out, and its copy.
    removeIfPresent(ctx, journalFileName(ctx, JournalStage::SettingAside));
    removeIfPresent(ctx, journalCopyFileName(ctx));
    ctx.files.syncDirectoryOf(path);
}

}  // namespace kwz
