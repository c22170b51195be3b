#pragma once

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "files/file_system.h"
#include "results/answer_scan.h"

namespace kwz {

// A worker costs the host a few calls per question whatever its answers
// file holds (opens, looks, a read, closes) and saves the run's thread the
// read and count of that file: it pays for files of about 100 KB and more.
// Below this the workers are not even started.
inline constexpr std::int64_t kAnswersBytesWorthCountingAhead = 128 * 1024;

// Counts the votes of the next questions on worker threads while the run
// works through its sequence. Workers only read (the question's record and
// its answers file, by the host paths the run's own channels found), so
// nothing on disk sees them; the run still opens, reads the record of,
// writes and closes every file in its order. An early count is used only
// when the file the run opened at its turn is the very file the worker read,
// with nothing written to it since (equal stamps, settled when read), and
// the question still has as many answers; else the run counts it itself,
// meeting any failure where its sequence meets it. A read of that very file
// that failed a worker is not read again by the run to pass for a success:
// the run ends where its own read would have met the failure. Any other
// failure of a worker is never reported: it just leaves no count.
class TallyAhead {
public:
    // `workers` threads (started once there is a next question worth
    // counting), at most `window` questions ahead of the run, reaching out
    // only from answers files of at least `worthFromBytes` bytes (0: from
    // every file).
    TallyAhead(AheadReads& reads, int workers, int window, std::int64_t worthFromBytes);
    ~TallyAhead();  // stops the workers, waiting for each to finish its file

    TallyAhead(const TallyAhead&) = delete;
    TallyAhead& operator=(const TallyAhead&) = delete;

    // Whether a question whose answers file is `answersBytes` long is any of
    // the workers' business: every one once they have started, before that
    // only one worth counting ahead (which starts them). Asked before
    // anything is gathered for reached, take or failedRead.
    bool concerns(std::int64_t answersBytes) const {
        return firstWorker_.joinable() || answersBytes >= worthFromBytes_;
    }

    // The run is at question `current` of `questionCount`, with the question
    // file and this question's answers file open at these host paths, the
    // answers file `answersBytes` long. Workers take the questions up to a
    // window past the last question whose answers file was worth it.
    void reached(std::int32_t current, std::int32_t questionCount, const std::string& questionFilePath,
                 const std::string& answersFilePath, std::int64_t answersBytes);

    // The early count of question `number`, if a worker has made one and it
    // still stands for the file opened with `opened`, of `records` records,
    // for `totalAnswers` answers. Never waits: a count not finished yet is
    // dropped and the run counts the question itself.
    std::optional<VoteCounts> take(std::int32_t number, const FileStamp& opened, std::int64_t records,
                                   std::int32_t totalAnswers);

    // A read of question `number`'s answers file that failed a worker, when
    // the file opened with `opened` is the very file it read (asked before
    // take; never waits).
    struct FailedRead {
        int error = 0;                   // the host's
        std::int64_t recordsBefore = 0;  // whole records read before the failure
    };
    std::optional<FailedRead> failedRead(std::int32_t number, const FileStamp& opened);

    // No more questions: the workers end as soon as their files are done,
    // while the run goes on; the destructor then only waits for them.
    void finish();

private:
    struct Early {
        bool done = false;
        std::optional<VoteCounts> counts;
        std::optional<FailedRead> failedRead;
        FileStamp stamp;
        std::int32_t totalAnswers = 0;
    };
    void start();
    void startTheOthersThenWork();
    void work();
    // `answersFile` is left open for the caller to close.
    Early countAhead(std::int32_t number, const std::string& questionFile, const std::string& answersDir,
                     std::vector<std::uint8_t>& block, std::optional<AheadReads::Handle>& answersFile);

    AheadReads& reads_;
    int workerCount_;
    int window_;
    std::int64_t worthFromBytes_;
    std::mutex mutex_;
    std::condition_variable workToDo_;  // a worker may take a question
    bool stopping_ = false;
    std::string questionFile_;
    std::string answersDir_;
    std::int32_t current_ = 0;     // the question the run is at
    std::int32_t limit_ = 0;       // no worker goes beyond this question
    std::int32_t nextToTake_ = 1;  // the next question no worker has taken yet
    bool lastWorthIt_ = false;     // the run's last answers file was worth counting ahead
    std::map<std::int32_t, Early> early_;
    // The run's thread starts one worker; that one starts the others (and
    // joins them), so a thread start on this host costs the run one.
    std::thread firstWorker_;
    std::vector<std::thread> otherWorkers_;
};

// Worker threads for `--jobs N`: none for 1 (the strictly sequential run).
int aheadWorkersForJobs(int jobs);

}  // namespace kwz
