// kwz_floor: what a run costs when nothing but its file calls is done.
//
//   kwz_floor record LIST [kwzmaint's arguments...]   the run itself, its calls written to LIST
//   kwz_floor replay LIST                             those calls again, on the board in this directory
//   kwz_floor replay --door-only LIST                 only the door's own calls of LIST (see below)
//   kwz_floor read FILE...                            each file read to its end, one buffer for all
//
// record and replay work in the current directory (the board's); replay
// reaches the disk through the program's own POSIX file system, so each call
// makes the same host calls as in the run, with the same reading-ahead
// threads and closers, and nothing else: no names formed, no formatting, no
// counting. read is a plain read() loop, a tighter yardstick than cat (which
// maps and frees its buffer for every file).
//
// --door-only replays what no program could leave out: the opens, reads,
// writes, emptyings, closes, listings, deletions and renames of the door's
// sequence, on the run's thread, each open a bare open(2) with the run's
// flags and nothing asked after it. The lengths, stats, directory stamps,
// ownership and syncs the program adds of its own are left out, and so is
// the reading ahead; deleted files are freed where the run freed them.

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/command_line.h"
#include "app/host.h"
#include "files/posix_file_system.h"
#include "terminal/standard_output.h"
#include "terminal/system_clock.h"
#include "testing/call_list.h"
#include "testing/door_calls_only.h"

namespace {

int usage() {
    std::cerr << "usage: kwz_floor record LIST [ARGS...] | replay [--door-only] LIST | read FILE...\n";
    return 2;
}

// The program's POSIX file system with its opens made bare: the open(2)
// alone, not the look at the opened file that follows it in the run.
class BareOpens : public kwz::PosixFileSystem {
public:
    kwz::HostResult<Handle> open(const std::string& path, kwz::OpenAccess access, bool create) override {
        int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW | (create ? O_CREAT : 0);
        flags |= access == kwz::OpenAccess::Read ? O_RDONLY : access == kwz::OpenAccess::Write ? O_WRONLY : O_RDWR;
        int fd;
        do fd = ::open(path.c_str(), flags, 0666);
        while (fd < 0 && errno == EINTR);
        if (fd < 0) return {0, errno};
        return {fd, 0};
    }
};

int record(const std::string& listPath, int argc, char** argv) {
    const std::string root = std::filesystem::current_path().string();
    kwz::PosixFileSystem posix;
    kwz::test::CallRecorder recorder(posix, root);
    kwz::SystemClock clock;
    kwz::Host host{recorder, clock, [] { return std::chrono::system_clock::now(); }, std::cout, std::cerr};
    host.workingDirectory = root;
    host.processId = kwz::processIdText();
    std::vector<char*> args{argv[0]};
    for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
    const auto parsed = kwz::parseCommandLine(static_cast<int>(args.size()), args.data(), nullptr);
    if (!parsed.commandLine) {
        std::cerr << parsed.text;
        return parsed.exitStatus;
    }
    const int status = kwz::runApp(*parsed.commandLine, host);
    std::ofstream(listPath, std::ios::binary) << recorder.text();
    return status;
}

int replay(const std::string& listPath, bool doorOnly) {
    std::ifstream in(listPath, std::ios::binary);
    if (!in) {
        std::cerr << "kwz_floor: cannot read " << listPath << "\n";
        return 1;
    }
    std::ostringstream text;
    text << in.rdbuf();
    const std::string root = std::filesystem::current_path().string();
    if (doorOnly) {
        BareOpens bare;
        kwz::test::DoorCallsOnly door(bare);
        kwz::test::replayCalls(text.str(), door, root);
        return 0;
    }
    kwz::PosixFileSystem posix;
    kwz::test::replayCalls(text.str(), posix, root);
    return 0;
}

int readAll(int count, char** files) {
    static char buffer[128 * 1024];
    int status = 0;
    for (int i = 0; i < count; ++i) {
        const int fd = ::open(files[i], O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            std::perror(files[i]);
            status = 1;
            continue;
        }
        while (::read(fd, buffer, sizeof buffer) > 0) {
        }
        ::close(fd);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) return usage();
    const std::string mode = argv[1];
    if (mode == "record" && argc >= 3) return record(argv[2], argc - 3, argv + 3);
    if (mode == "replay" && argc == 3) return replay(argv[2], false);
    if (mode == "replay" && argc == 4 && std::string(argv[2]) == "--door-only") return replay(argv[3], true);
    if (mode == "read") return readAll(argc - 2, argv + 2);
    return usage();
}
