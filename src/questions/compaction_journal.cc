/*
 * Turns a compaction plan into journal bytes and back. encodeJournal lets Writer serialise the
 * plan, puts magic, length and CRC in front and pads to whole blocks; decodeJournal checks those
 * three before Reader parses the payload, and consistent then holds the numbers against each
 * other. Integers take four bytes, lowest first, and strings carry their length in front. The
 * payload does not name its fields, so encodePayload and decodePayload must go through them in the
 * same order.
 */
#include "questions/compaction_journal.h"

#include <cstdint>

#include "questions/crc32.h"

namespace kwz {

namespace {

// The first format had no deletion marks, carried records or first set-aside
// move; a journal left in it by an earlier version is still carried out.
constexpr std::string_view kFirstMagic = "KWZJRNL2";
constexpr std::string_view kMagic = "KWZJRNL3";
// Sixteen bytes: the magic, four for the payload's length, four for its CRC. Both magics must stay
// eight characters long, because one set of offsets serves both formats.
constexpr std::size_t kHeaderSize = kMagic.size() + 8;

class Writer {
public:
    void u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xFFu));
    }
    void raw(std::string_view s) { out_ += s; }
    void text(const std::string& s) {
        u32(static_cast<std::uint32_t>(s.size()));
        raw(s);
    }
    void file(const FileRef& f) {
        u32(f.directory);
        text(f.leaf);
    }
    std::string take() { return std::move(out_); }

private:
    std::string out_;
};

// Every read checks the bounds; the first failure sticks, so a damaged
// payload is refused as a whole.
class Reader {
public:
    explicit Reader(std::string_view in) : in_(in) {}

    std::uint32_t u32() {
        // A failed read gives 0 and leaves pos_ alone, so callers may read on without checking and
        // ask done() once at the end.
        if (!has(4)) return 0;
        std::uint32_t v = 0;
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in_[pos_ + static_cast<std::size_t>(i)]);
        pos_ += 4;
        return v;
    }
    std::string text() {
        auto n = u32();
        if (!has(n)) return {};
        std::string s(in_.substr(pos_, n));
        pos_ += n;
        return s;
    }
    FileRef file(std::size_t directories) {
        FileRef f;
        f.directory = u32();
        f.leaf = text();
        // Checked here so that the at() in pathOf cannot throw on a decoded plan.
        if (f.directory >= directories) ok_ = false;
        return f;
    }
    // A count of items each at least minSize bytes long, refused when the rest cannot hold them.
    std::uint32_t count(std::size_t minSize) {
        auto n = u32();
        // Stops a damaged count from driving a huge loop. With 40 bytes left and items of at least
        // 16, a count of 3 is refused. Dividing avoids the overflow that n * minSize could have.
        if (ok_ && n > (in_.size() - pos_) / minSize) ok_ = false;
        return ok_ ? n : 0;
    }
    bool done() const { return ok_ && pos_ == in_.size(); }

private:
    bool has(std::size_t n) {
        if (ok_ && in_.size() - pos_ < n) ok_ = false;
        return ok_;
    }
    std::string_view in_;
    std::size_t pos_ = 0;
    bool ok_ = true;
};

std::string encodePayload(const CompactionPlan& plan) {
    Writer w;
    w.u32(static_cast<std::uint32_t>(plan.oldCount));
    w.u32(static_cast<std::uint32_t>(plan.newCount));
    w.u32(plan.plannedDigest);
    w.u32(plan.copyDigest);
    // The flag keeps "no marks recorded" apart from "marks recorded, none deleted", which an empty
    // list alone could not.
    w.u32(plan.removed ? 1 : 0);
    if (plan.removed) {
        w.u32(static_cast<std::uint32_t>(plan.removed->size()));
        for (auto n : *plan.removed) w.u32(static_cast<std::uint32_t>(n));
    }
    w.u32(static_cast<std::uint32_t>(plan.carried));
    w.u32(plan.firstSetAside);
    w.u32(static_cast<std::uint32_t>(plan.directories.size()));
    for (const auto& d : plan.directories) w.text(d);
    w.u32(static_cast<std::uint32_t>(plan.discards.size()));
    for (const auto& f : plan.discards) w.file(f);
    w.u32(static_cast<std::uint32_t>(plan.moves.size()));
    for (const auto& m : plan.moves) {
        w.file(m.from);
        w.file(m.to);
    }
    return w.take();
}

// Removed numbers ascending within the planned records, as many kept as
// the counts say, and a first set-aside move that exists.
bool consistent(const CompactionPlan& plan) {
    // The casts from unsigned can turn a large value negative. oldCount needs no test of its own,
    // as it must be at least newCount, and plannedCount() cannot fall below 0 because carried is
    // at most newCount.
    if (plan.newCount < 0 || plan.newCount > plan.oldCount || plan.carried < 0 || plan.carried > plan.newCount ||
        plan.firstSetAside > plan.moves.size())
        return false;
    if (!plan.removed) return true;
    const auto& removed = *plan.removed;
    // Carried records count on both sides: 10 planned and 2 carried give oldCount 12, and with 3
    // removed newCount must be 9. The removed numbers themselves may only reach 10.
    if (plan.oldCount - static_cast<std::int64_t>(removed.size()) != plan.newCount) return false;
    for (std::size_t i = 0; i < removed.size(); ++i) {
        if (removed[i] < 1 || removed[i] > plan.plannedCount() || (i > 0 && removed[i] <= removed[i - 1])) return false;
    }
    return true;
}

std::optional<CompactionPlan> decodePayload(std::string_view payload, bool firstFormat) {
    Reader r(payload);
    CompactionPlan plan;
    plan.oldCount = static_cast<std::int32_t>(r.u32());
    plan.newCount = static_cast<std::int32_t>(r.u32());
    plan.plannedDigest = r.u32();
    plan.copyDigest = r.u32();
    // For the first format these fields keep their defaults: removed absent, carried and
    // firstSetAside 0.
    if (!firstFormat) {
        const auto hasRemoved = r.u32();
        if (hasRemoved > 1) return std::nullopt;
        if (hasRemoved == 1) {
            plan.removed.emplace();
            for (auto n = r.count(4); n > 0; --n) plan.removed->push_back(static_cast<std::int32_t>(r.u32()));
        }
        plan.carried = static_cast<std::int32_t>(r.u32());
        plan.firstSetAside = r.u32();
    }
    for (auto n = r.count(4); n > 0; --n) plan.directories.push_back(r.text());
    const auto dirs = plan.directories.size();
    // The smallest file is a directory index and an empty leaf's length, 8 bytes; a move is two of
    // them. The directories must be read before this, since each index is checked against their
    // number.
    for (auto n = r.count(8); n > 0; --n) plan.discards.push_back(r.file(dirs));
    for (auto n = r.count(16); n > 0; --n) {
        auto from = r.file(dirs);
        plan.moves.push_back({from, r.file(dirs)});
    }
    if (!r.done() || !consistent(plan)) return std::nullopt;
    return plan;
}

std::uint32_t readU32(std::string_view in, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in[at + static_cast<std::size_t>(i)]);
    return v;
}

}  // namespace

std::string encodeJournal(const CompactionPlan& plan) {
    const auto payload = encodePayload(plan);
    Writer w;
    w.raw(kMagic);
    w.u32(static_cast<std::uint32_t>(payload.size()));
    w.u32(crc32(payload));
    w.raw(payload);
    auto out = w.take();
    // Rounds up to whole blocks: a 500-byte payload makes 516 bytes and grows to 1024, while one
    // of 496 fills 512 exactly and gets no padding.
    out.resize((out.size() + kJournalBlock - 1) / kJournalBlock * kJournalBlock, '\0');
    return out;
}

std::optional<CompactionPlan> decodeJournal(std::string_view bytes) {
    if (bytes.size() < kHeaderSize) return std::nullopt;
    const auto magic = bytes.substr(0, kMagic.size());
    if (magic != kMagic && magic != kFirstMagic) return std::nullopt;
    auto size = readU32(bytes, kMagic.size());
    // The size test above keeps this subtraction from wrapping. Bytes after the payload are
    // ignored, which lets the padding through.
    if (size > bytes.size() - kHeaderSize) return std::nullopt;
    auto payload = bytes.substr(kHeaderSize, size);
    if (crc32(payload) != readU32(bytes, kMagic.size() + 4)) return std::nullopt;
    return decodePayload(payload, magic == kFirstMagic);
}

}  // namespace kwz
