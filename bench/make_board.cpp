// Writes a seeded synthetic board for benchmarks: syspaths.cfg naming DATA
// and MENUS, a question file, one answers file and answer menu per question,
// a user file and the user-vote file; with --results 1 (the default) also the
// results display and vote-count file an earlier night left, so the first run
// does the same work as every later one and a compaction has all three
// per-question files to move. Same arguments, same bytes. Prints one summary
// line: how many questions are deleted and how many files a compaction moves.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

namespace {

// Turns command-line options into a board directory. parse fills and checks the options, then main
// writes the paths file, the questions, each question's own files and the users. One Random is
// passed by reference through writeQuestions and writeAnswers, so the order of those calls and the
// number of draws in them decide the bytes: a draw added anywhere shifts all that follow. Bad
// options caught by parse's checks end the program with code 2, a detected write failure with code
// 1.
struct Options {
    int questions = 20;
    int answers = 10;
    long slots = 100000;
    double deletedShare = 0.0;
    long users = 100000;
    std::uint64_t seed = 1;
    bool results = true;
    std::string out;
};

class Random {
public:
    // A state of zero would stay zero under the shifts and exclusive-ors of next(). The + 1 makes
    // seed 0 start at state 1.
    explicit Random(std::uint64_t seed) : state_(seed * 0x9E3779B97F4A7C15ull + 1) {}
    std::uint64_t next() {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 7;
        state_ ^= state_ << 17;
        return state_;
    }
    // Gives 0 to n - 1. n must not be 0, as the remainder would be undefined.
    std::uint64_t below(std::uint64_t n) { return next() % n; }
    // Keeps the top 53 bits and divides by 2 to the 53rd, so the result is at least 0 and below 1.
    // A deleted share of 0 therefore deletes no question and a share of 1 deletes them all.
    double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }

private:
    std::uint64_t state_;
};

void usage() {
    std::cerr << "usage: make_board --out DIR [--questions N] [--answers A] [--slots S]\n"
                 "                  [--deleted-share P] [--users U] [--seed X] [--results 0|1]\n";
    std::exit(2);
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Each option takes a value, so a name in last place ends in usage(), which exits and does
        // not return.
        if (i + 1 >= argc) usage();
        std::string v = argv[++i];
        if (a == "--out")
            o.out = v;
        else if (a == "--questions")
            o.questions = std::stoi(v);
        else if (a == "--answers")
            o.answers = std::stoi(v);
        else if (a == "--slots")
            o.slots = std::stol(v);
        else if (a == "--deleted-share")
            o.deletedShare = std::stod(v);
        else if (a == "--users")
            o.users = std::stol(v);
        else if (a == "--seed")
            o.seed = std::stoull(v);
        else if (a == "--results")
            o.results = v != "0";
        else
            usage();
    }
    // 999 keeps the number in KWZVANSR.n within a three-character DOS extension, and 32767 is the
    // largest answer number that fits a signed 16-bit vote.
    if (o.out.empty() || o.questions < 0 || o.questions > 999 || o.answers < 0 || o.answers > 32767 || o.slots < 0 ||
        o.users < 0 || o.deletedShare < 0.0 || o.deletedShare > 1.0)
        usage();
    return o;
}

// Cuts longer text and pads shorter text with spaces, so what follows in a record stays at its
// fixed offset.
std::string field(const std::string& text, std::size_t width) {
    std::string f = text.substr(0, width);
    f.resize(width, ' ');
    return f;
}

// Writes the low byte first whatever the host's byte order: 258 becomes the bytes 2, 1, 0, 0.
void putInt32(std::string& out, std::int32_t v) {
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((u >> (8 * i)) & 0xff));
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    // A failed open leaves the stream failed as well, so this one test covers both the open and
    // the write.
    if (!f) {
        std::cerr << "make_board: cannot write " << path << "\n";
        std::exit(1);
    }
}

void writeSystemPaths(const std::filesystem::path& root) {
    std::string record;
    // Position alone tells the fields apart. Nine fields of 40 bytes make 360, with DATA at offset
    // 80 and MENUS at offset 160.
    const char* fields[9] = {"", "", "DATA", "", "MENUS", "", "", "", ""};
    for (const char* f : fields) record += field(f, 40);
    writeFile(root / "syspaths.cfg", record);
}

std::vector<bool> writeQuestions(const Options& o, Random& random, const std::filesystem::path& data) {
    std::string bytes;
    std::vector<bool> deletedFlags;
    for (int q = 1; q <= o.questions; ++q) {
        // Drawn whatever the share, like the user number below, so changing only the share leaves
        // the later votes unchanged.
        bool deleted = random.unit() < o.deletedShare;
        deletedFlags.push_back(deleted);
        bytes += field("Benchmark question " + std::to_string(q) + "?", 159);
        // A blank date is what marks a question as deleted; the record stays in place at 159 + 6 +
        // 4 + 4 = 173 bytes.
        bytes += deleted ? std::string(6, ' ') : field("122026", 6);
        putInt32(bytes, o.answers);
        // With no users the max keeps below() from dividing by 0, and the number written is 1.
        putInt32(bytes, static_cast<std::int32_t>(1 + random.below(static_cast<std::uint64_t>(std::max(1L, o.users)))));
    }
    writeFile(data / "KWZVOTE.QTN", bytes);
    return deletedFlags;
}

void writeAnswers(const Options& o, Random& random, const std::filesystem::path& data, int q) {
    std::string bytes(static_cast<std::size_t>(o.slots) * 2, '\0');
    for (long s = 0; s < o.slots; ++s) {
        // The + 1 lets both ends occur: with 10 answers the votes run from 0, which is no vote, to
        // 10.
        auto vote = static_cast<std::uint16_t>(random.below(static_cast<std::uint64_t>(o.answers) + 1));
        bytes[2 * s] = static_cast<char>(vote & 0xff);
        bytes[2 * s + 1] = static_cast<char>(vote >> 8);
    }
    writeFile(data / ("KWZVANSR." + std::to_string(q)), bytes);
}

void writeMenu(const Options& o, const std::filesystem::path& menus, int q) {
    std::string bytes;
    for (int a = 1; a <= o.answers; ++a)
        bytes += "Answer " + std::to_string(a) + " of question " + std::to_string(q) + "\r\n";
    writeFile(menus / ("KWZV" + std::to_string(q) + ".MNU"), bytes);
}

// Roughly what an earlier night wrote: the sizes matter, not the figures.
void writeEarlierResults(const Options& o, const std::filesystem::path& data, const std::filesystem::path& menus,
                         int q) {
    // An octal escape ends after three digits, so \0031 is the byte 3 followed by the character 1.
    std::string screen = "\0031Date of question:\0039122026\r\n\0031Question:\0030\r\n\r\n";
    std::string counts;
    for (int a = 1; a <= o.answers; ++a) {
        // The width of 75 includes the byte 3s. With the two bytes of the closing code and the
        // line end, each answer line takes 79 bytes.
        screen += field("\003B    0 \0032  0.0 %Answer " + std::to_string(a), 75) + "\0030\r\n";
        putInt32(counts, 0);
    }
    writeFile(menus / ("KWZR" + std::to_string(q) + ".MNU"), screen);
    writeFile(data / ("KWZR" + std::to_string(q) + ".RND"), counts);
}

void writeUsers(const Options& o, const std::filesystem::path& data) {
    std::ofstream f(data / "USERFILE.DAT", std::ios::binary | std::ios::trunc);
    constexpr long kPerWrite = 256;
    std::string records;
    records.reserve(kPerWrite * 1048);
    for (long u = 1; u <= o.users; ++u) {
        std::string record = field("USER " + std::to_string(u), 40);
        record.resize(1048, '\0');
        records += record;
        // The second test writes the last, partly filled block: 600 users go out as 256, 256 and
        // 88 records.
        if (u % kPerWrite == 0 || u == o.users) {
            f.write(records.data(), static_cast<std::streamsize>(records.size()));
            records.clear();
        }
    }
    if (!f) {
        std::cerr << "make_board: cannot write the user file\n";
        std::exit(1);
    }
}

// Files a compaction renames: every existing per-question file of a kept
// question whose number goes down.
long filesToMove(const std::vector<bool>& deleted, int filesPerQuestion) {
    long moves = 0;
    int newNumber = 0;
    for (std::size_t i = 0; i < deleted.size(); ++i) {
        if (deleted[i]) continue;
        ++newNumber;
        // With question 2 of 4 deleted, 3 and 4 become 2 and 3, so two questions move and 3 files
        // each make 6.
        if (newNumber != static_cast<int>(i) + 1) moves += filesPerQuestion;
    }
    return moves;
}

}  // namespace

int main(int argc, char** argv) {
    Options o = parse(argc, argv);
    std::filesystem::path root(o.out), data = root / "DATA", menus = root / "MENUS";
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(menus);
    Random random(o.seed);
    writeSystemPaths(root);
    const std::vector<bool> deleted = writeQuestions(o, random, data);
    // Deleted questions get their files too. Only writeAnswers draws random numbers here, so
    // switching the results off does not change the votes.
    for (int q = 1; q <= o.questions; ++q) {
        writeAnswers(o, random, data, q);
        writeMenu(o, menus, q);
        if (o.results) writeEarlierResults(o, data, menus, q);
    }
    writeUsers(o, data);
    writeFile(data / "KWZVUSER.DAT", std::string());
    const auto deletedCount = std::count(deleted.begin(), deleted.end(), true);
    // The answers file and menu always exist, and the earlier results add the display, hence 3 or
    // 2. The vote-count file is not included in the figure.
    std::cout << "questions " << o.questions << " deleted " << deletedCount << " moved-files "
              << filesToMove(deleted, o.results ? 3 : 2) << " answers-bytes "
              << static_cast<long long>(o.questions) * o.slots * 2 << "\n";
    return 0;
}
