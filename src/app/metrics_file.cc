/*
 * Writes a night's metrics to a file that each night replaces, and keeps the time of the last
 * success across failed nights by reading it out of the old file before write puts the new one in
 * place.
 */
#include "app/metrics_file.h"

#include <array>
#include <cstdint>
#include <utility>

namespace kwz {

namespace {

// More than any metrics file of ours holds: a bigger one is not ours to read.
constexpr std::uint64_t kLongestPrevious = 64 * 1024;

}  // namespace

MetricsFile::MetricsFile(FileSystem& fs, std::string path, std::string tempSuffix)
    : fs_(fs), file_(fs, std::move(path), std::move(tempSuffix), "metrics file") {}

std::optional<std::string> MetricsFile::probe(const ReportFile::Refusal& refused) { return file_.probe(refused); }

std::optional<std::string> MetricsFile::previousText() {
    const auto handle = fs_.open(file_.path(), OpenAccess::Read, false);
    if (!handle.ok()) return std::nullopt;
    std::string text;
    const auto length = fs_.length(handle.value);
    if (length.ok() && length.value <= kLongestPrevious) {
        text.resize(static_cast<std::size_t>(length.value));
        const auto read = fs_.readAt(
            handle.value, 0, std::span<std::uint8_t>(reinterpret_cast<std::uint8_t*>(text.data()), text.size()));
        // A failed read leaves an empty text, and a short one only the bytes that were read.
        text.resize(read.ok() ? read.value : 0);
    }
    (void)fs_.close(handle.value);
    return text;
}

std::optional<std::string> MetricsFile::write(NightMetrics metrics) {
    // A run that found no board or ended with a non-zero exit status is no success either, so the
    // earlier time is carried over.
    const bool completed =
        metrics.outcome->status == RunStatus::Completed && !metrics.outcome->noBoard && metrics.exitStatus == 0;
    if (completed) {
        metrics.lastSuccess = epochSeconds(metrics.ended);
    } else if (const auto previous = previousText()) {
        metrics.lastSuccess = lastSuccessIn(*previous);
    }
    return file_.write(metricsText(metrics));
}

}  // namespace kwz
