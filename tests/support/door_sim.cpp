// The voting door as other nodes run it while the nightly maintenance
// works: each node waits while FILELOCK.KWZ is held, takes it by creating
// the file with its number (O_CREAT|O_EXCL, the number and CR LF), then
// casts a vote, reads a results display, adds or deletes a question, and
// releases the lock. Everything it sees under the lock is checked for
// tearing; everything it does is logged for the test to account for.
//
//   door_sim run BOARD FIRST_NODE NODES SEED LOG STOPFILE
//       nodes FIRST_NODE.. act until STOPFILE exists; exit 1 if anything seen was torn
//   door_sim snapshot BOARD NODE OUT
//       under the lock, writes every question with its vote counts to OUT
//
// Log lines (tab-separated, times in CLOCK_MONOTONIC nanoseconds):
//   V acquired released node answer text       a vote
//   A acquired released node answers text      a question added
//   D acquired released node text              a question deleted
//   E message                                  something torn or out of place
// Snapshot lines: Q number totalAnswers deleted text, then C count... when
// the question has a vote-count file.

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Windows' C runtime reads and writes in text mode unless told otherwise.
#ifndef O_BINARY
#define O_BINARY 0
#endif

namespace {

constexpr std::size_t kRecord = 173;
constexpr std::size_t kTextWidth = 159;
constexpr std::size_t kDateOffset = 159;

std::int64_t monotonicNanoseconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

void sleepMicroseconds(long us) {
    timespec ts{us / 1000000, (us % 1000000) * 1000};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

std::optional<std::string> readFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_BINARY);
    if (fd < 0) return std::nullopt;
    std::string bytes;
    char buffer[65536];
    for (ssize_t got; (got = read(fd, buffer, sizeof buffer)) > 0;) bytes.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return bytes;
}

bool writeAt(const std::string& path, std::uint64_t offset, const std::string& bytes, int flags = 0) {
    const int fd = open(path.c_str(), O_WRONLY | O_BINARY | flags, 0644);
    if (fd < 0) return false;
#ifdef _WIN32
    // A descriptor of its own: a seek and a write are as good as pwrite.
    const bool ok = _lseeki64(fd, static_cast<long long>(offset), SEEK_SET) >= 0 &&
                    write(fd, bytes.data(), static_cast<unsigned>(bytes.size())) == static_cast<int>(bytes.size());
#else
    const bool ok =
        pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) == static_cast<ssize_t>(bytes.size());
#endif
    close(fd);
    return ok;
}

std::string trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

std::int32_t int32At(const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

std::string int32Bytes(std::int32_t value) {
    std::string out;
    for (int i = 0; i < 4; ++i) out += static_cast<char>((static_cast<std::uint32_t>(value) >> (8 * i)) & 0xff);
    return out;
}

struct Question {
    int number = 0;
    std::string text;  // trimmed
    std::int32_t totalAnswers = 0;
    bool deleted = false;
};

std::vector<Question> questionsOf(const std::string& file) {
    std::vector<Question> out;
    for (std::size_t at = 0; at + kRecord <= file.size(); at += kRecord) {
        Question q;
        q.number = static_cast<int>(at / kRecord) + 1;
        q.text = trimmed(file.substr(at, kTextWidth));
        q.totalAnswers = int32At(file, at + 165);
        q.deleted = file.substr(at + kDateOffset, 6) == "      ";
        out.push_back(q);
    }
    return out;
}

// The board's directories as syspaths.cfg names them (relative, DOS separators).
struct Board {
    std::string data, menus;

    explicit Board(const std::string& root) {
        const std::string paths = readFile(root + "/syspaths.cfg").value_or(std::string(360, ' '));
        data = root + "/" + directory(paths.substr(80, 40));
        menus = root + "/" + directory(paths.substr(160, 40));
    }
    static std::string directory(std::string field) {
        field = trimmed(field);
        for (char& c : field) {
            if (c == '\\') c = '/';
        }
        return field;
    }
    std::string lock() const { return data + "/FILELOCK.KWZ"; }
    std::string questionFile() const { return data + "/KWZVOTE.QTN"; }
    std::string answers(int n) const { return data + "/KWZVANSR." + std::to_string(n); }
    std::string voteCounts(int n) const { return data + "/KWZR" + std::to_string(n) + ".RND"; }
    std::string answerMenu(int n) const { return menus + "/KWZV" + std::to_string(n) + ".MNU"; }
    std::string display(int n) const { return menus + "/KWZR" + std::to_string(n) + ".MNU"; }
};

// The door's lock: exclusive creation, then the number and CR LF. Returns
// when taken (the time), or -1 when told to stop or after `patience`.
std::int64_t takeLock(const Board& board, int node, const std::atomic<bool>* stop, std::int64_t patience = INT64_MAX) {
    const std::string text = std::to_string(node) + "\r\n";
    const std::int64_t started = monotonicNanoseconds();
    for (;;) {
        const int fd = open(board.lock().c_str(), O_WRONLY | O_BINARY | O_CREAT | O_EXCL, 0644);
        if (fd >= 0) {
            const bool written =
                write(fd, text.data(), static_cast<unsigned>(text.size())) == static_cast<ssize_t>(text.size());
            close(fd);
            if (!written) std::fprintf(stderr, "node %d: cannot write its lock\n", node);
            return monotonicNanoseconds();
        }
        if (errno != EEXIST) {
            std::fprintf(stderr, "node %d: cannot create the lock: %s\n", node, std::strerror(errno));
            sleepMicroseconds(1000);
        }
        if ((stop && stop->load()) || monotonicNanoseconds() - started > patience) return -1;
        sleepMicroseconds(300);
    }
}

// Releases the lock; false when it no longer holds this node's number.
bool releaseLock(const Board& board, int node) {
    const auto text = readFile(board.lock());
    const bool ours = text && *text == std::to_string(node) + "\r\n";
    if (ours) unlink(board.lock().c_str());
    return ours;
}

class Log {
public:
    explicit Log(const std::string& path) : out_(path, std::ios::trunc) {}
    void line(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        out_ << text << '\n';
        out_.flush();
    }
    void error(const std::string& text) {
        line("E\t" + text);
        errors_ = true;
    }
    bool errors() const { return errors_; }

private:
    std::mutex mutex_;
    std::ofstream out_;
    std::atomic<bool> errors_{false};
};

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2) {
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

// Questions added since the last night have no results display yet. Nodes
// only touch it while they hold the lock.
class AddedQuestions {
public:
    void insert(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        texts_.insert(text);
    }
    bool contains(const std::string& text) {
        std::lock_guard<std::mutex> hold(mutex_);
        return texts_.count(text) > 0;
    }

private:
    std::mutex mutex_;
    std::set<std::string> texts_;
};

class Node {
public:
    Node(const Board& board, int node, std::uint32_t seed, Log& log, AddedQuestions& added,
         const std::atomic<bool>& stop)
        : board_(board), node_(node), random_(seed), log_(log), added_(added), stop_(stop) {}

    void run() {
        while (!stop_.load()) {
            const std::int64_t acquired = takeLock(board_, node_, &stop_);
            if (acquired < 0) break;
            const std::string done = act();
            const bool ours = releaseLock(board_, node_);
            const std::int64_t released = monotonicNanoseconds();
            if (!ours) log_.error("node " + std::to_string(node_) + ": its lock was replaced while it held it");
            if (!done.empty()) {
                const auto tab = done.find('\t');
                log_.line(done.substr(0, tab) + "\t" + std::to_string(acquired) + "\t" + std::to_string(released) +
                          "\t" + std::to_string(node_) + done.substr(tab));
            }
            sleepMicroseconds(2000 + static_cast<long>(random_() % 6000));
        }
    }

private:
    std::string where(const Question& q) const {
        return "node " + std::to_string(node_) + ", question " + std::to_string(q.number) + " \"" + q.text + "\"";
    }

    // One thing a caller does on this node; returns its log line (kind, tab, rest) or "".
    std::string act() {
        const auto file = readFile(board_.questionFile());
        if (!file) {
            log_.error("node " + std::to_string(node_) + ": no question file");
            return {};
        }
        if (file->size() % kRecord != 0) log_.error("node " + std::to_string(node_) + ": a torn question file");
        const std::vector<Question> questions = questionsOf(*file);
        std::vector<const Question*> live;
        for (const auto& q : questions) {
            if (!q.deleted) live.push_back(&q);
        }
        const unsigned roll = static_cast<unsigned>(random_() % 100);
        if (roll < 1 && live.size() > 20) return deleteQuestion(*live[random_() % live.size()]);
        if (roll < 3 && questions.size() < 60) return addQuestion(static_cast<int>(questions.size()) + 1);
        if (live.empty()) return {};
        const Question& q = *live[random_() % live.size()];
        if (roll < 30) {
            checkQuestionFiles(q);
            return {};
        }
        return vote(q);
    }

    // A caller who has not voted yet takes an empty slot (or one past the end),
    // so that each vote adds exactly one to its answer's count.
    std::string vote(const Question& q) {
        if (q.totalAnswers < 1) return {};
        const std::string path = board_.answers(q.number);
        const std::string votes = readFile(path).value_or("");
        if (votes.size() % 2 != 0) log_.error(where(q) + ": an answers file of odd length");
        const std::size_t slots = votes.size() / 2;
        std::size_t slot = slots;
        for (int attempt = 0; attempt < 8; ++attempt) {
            const auto tried = static_cast<std::size_t>(random_() % (slots + 4));
            if (tried >= slots || (votes[2 * tried] == 0 && votes[2 * tried + 1] == 0)) {
                slot = tried;
                break;
            }
        }
        const auto answer = static_cast<std::int32_t>(1 + random_() % static_cast<unsigned>(q.totalAnswers));
        const std::string record = {static_cast<char>(answer & 0xff), static_cast<char>((answer >> 8) & 0xff)};
        if (!writeAt(path, 2 * slot, record, O_CREAT)) {
            log_.error(where(q) + ": cannot write a vote: " + std::strerror(errno));
            return {};
        }
        return "V\t" + std::to_string(answer) + "\t" + q.text;
    }

    // What the door reads of a question is whole: the answer menu, the
    // results display of the last night (for the question it names) and
    // the vote counts beside it.
    void checkQuestionFiles(const Question& q) {
        const auto menu = readFile(board_.answerMenu(q.number));
        if (!menu || linesOf(*menu).size() != static_cast<std::size_t>(std::max(q.totalAnswers, 0))) {
            log_.error(where(q) + ": its answer menu is missing or torn");
        }
        const auto display = readFile(board_.display(q.number));
        if (!display) {
            if (!added_.contains(q.text)) log_.error(where(q) + ": no results display");
            return;
        }
        const auto lines = linesOf(*display);
        const std::size_t expected = 4 + (q.totalAnswers >= 1 ? 2 + static_cast<std::size_t>(q.totalAnswers) : 0);
        if (lines.size() != expected || display->size() < 2 || display->compare(display->size() - 2, 2, "\r\n") != 0) {
            log_.error(where(q) + ": a torn results display (" + std::to_string(lines.size()) + " lines)");
            return;
        }
        if (lines[2].find(q.text) == std::string::npos) {
            log_.error(where(q) + ": the results display is another question's: " + lines[2]);
        }
        const auto counts = readFile(board_.voteCounts(q.number));
        if (!counts || counts->size() != 4 * static_cast<std::size_t>(std::max(q.totalAnswers, 0))) {
            log_.error(where(q) + ": its vote-count file is missing or torn");
        }
    }

    std::string addQuestion(int number) {
        const std::string text = "Node " + std::to_string(node_) + " asks question " + std::to_string(++asked_) +
                                 " of seed " + std::to_string(random_() % 100000);
        const std::int32_t answers = 2 + static_cast<std::int32_t>(random_() % 3);
        struct stat st {};
        if (stat(board_.answers(number).c_str(), &st) == 0) {
            log_.error("node " + std::to_string(node_) + ": an answers file is already there for new question " +
                       std::to_string(number));
        }
        std::string menu;
        for (std::int32_t a = 1; a <= answers; ++a) menu += "Choice " + std::to_string(a) + "\r\n";
        if (!writeAt(board_.answerMenu(number), 0, menu, O_CREAT | O_TRUNC)) log_.error("cannot write an answer menu");
        std::string record = text;
        record.resize(kTextWidth, ' ');
        record += "122426" + int32Bytes(answers) + int32Bytes(1);
        if (!writeAt(board_.questionFile(), static_cast<std::uint64_t>(number - 1) * kRecord, record)) {
            log_.error("cannot append a question");
            return {};
        }
        added_.insert(text);
        return "A\t" + std::to_string(answers) + "\t" + text;
    }

    std::string deleteQuestion(const Question& q) {
        if (!writeAt(board_.questionFile(), static_cast<std::uint64_t>(q.number - 1) * kRecord + kDateOffset,
                     "      ")) {
            log_.error(where(q) + ": cannot mark it deleted");
            return {};
        }
        return "D\t" + q.text;
    }

    const Board& board_;
    int node_;
    std::mt19937 random_;
    Log& log_;
    AddedQuestions& added_;
    const std::atomic<bool>& stop_;
    int asked_ = 0;
};

int runNodes(const std::string& root, int firstNode, int nodes, std::uint32_t seed, const std::string& logPath,
             const std::string& stopFile) {
    const Board board(root);
    Log log(logPath);
    AddedQuestions added;
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    std::vector<std::unique_ptr<Node>> simulated;
    for (int i = 0; i < nodes; ++i) {
        simulated.push_back(std::make_unique<Node>(board, firstNode + i, seed * 7919u + static_cast<std::uint32_t>(i),
                                                   log, added, stop));
    }
    for (auto& node : simulated) threads.emplace_back([&node] { node->run(); });
    struct stat st {};
    while (stat(stopFile.c_str(), &st) != 0) sleepMicroseconds(2000);
    stop = true;
    for (auto& t : threads) t.join();
    return log.errors() ? 1 : 0;
}

int snapshot(const std::string& root, int node, const std::string& outPath) {
    const Board board(root);
    if (takeLock(board, node, nullptr, 60'000'000'000) < 0) {
        std::fprintf(stderr, "snapshot: FILELOCK.KWZ stayed held for a minute\n");
        return 3;
    }
    std::ostringstream out;
    const std::string file = readFile(board.questionFile()).value_or("");
    for (const auto& q : questionsOf(file)) {
        out << "Q\t" << q.number << '\t' << q.totalAnswers << '\t' << (q.deleted ? 1 : 0) << '\t' << q.text << '\n';
        if (const auto counts = readFile(board.voteCounts(q.number))) {
            out << 'C';
            for (std::size_t at = 0; at + 4 <= counts->size(); at += 4) out << '\t' << int32At(*counts, at);
            out << '\n';
        }
    }
    const bool ours = releaseLock(board, node);
    std::ofstream(outPath, std::ios::trunc) << out.str();
    return ours ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 7 && args[0] == "run") {
        return runNodes(args[1], std::stoi(args[2]), std::stoi(args[3]),
                        static_cast<std::uint32_t>(std::stoul(args[4])), args[5], args[6]);
    }
    if (args.size() == 4 && args[0] == "snapshot") return snapshot(args[1], std::stoi(args[2]), args[3]);
    std::fprintf(stderr,
                 "usage: door_sim run BOARD FIRST_NODE NODES SEED LOG STOPFILE\n"
                 "       door_sim snapshot BOARD NODE OUT\n");
    return 2;
}
