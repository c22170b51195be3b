// readSystemPaths over arbitrary syspaths.cfg bytes, and the names of the
// store formed under the prefixes it gives.

#include <cstdint>
#include <string>
#include <string_view>

#include "files/dos_files.h"
#include "format/console.h"
#include "format/run_error.h"
#include "fuzz_check.h"
#include "night/system_paths.h"
#include "questions/board_file_names.h"
#include "questions/board_stack.h"
#include "questions/run_context.h"
#include "testing/memory_file_system.h"

namespace {

using namespace kwz;

std::string prefixOf(const std::string& record, std::size_t field) {
    std::string text = record.substr((field - 1) * 40, 40);
    text.erase(text.find_last_not_of(' ') + 1);  // npos + 1 == 0: all spaces
    return text + "\\";
}

bool endsWith(const std::string& text, std::string_view end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // An input of one byte 0xff stands for a board with no syspaths.cfg.
    const bool missing = size == 1 && data[0] == 0xff;
    const std::string bytes(reinterpret_cast<const char*>(data), missing ? 0 : size);

    MemoryFileSystem fs;
    fs.makeDirectory("/board/DATA");
    if (!missing) fs.writeFile("/board/syspaths.cfg", bytes);
    BoardStack stack{fs, "/board"};
    DosFiles& files = stack.files;
    RunContext& ctx = stack.context;

    readSystemPaths(ctx);
    KWZ_FUZZ_CHECK(!files.isOpen(1), "channel 1 left open");
    // A missing file is created under its full form, as every file the run creates.
    const auto after = fs.readFile(missing ? "/board/SYSPATHS.CFG" : "/board/syspaths.cfg");
    KWZ_FUZZ_CHECK(after == bytes, "syspaths.cfg changed (or not created empty)");
    if (bytes.empty()) {
        KWZ_FUZZ_CHECK(ctx.dataDir.empty() && ctx.menuDir.empty(), "prefixes from an empty file");
        return 0;
    }
    std::string record = bytes.substr(0, 360);
    record.resize(360, '\0');
    KWZ_FUZZ_CHECK(ctx.dataDir == prefixOf(record, 3), "dataDir \"%s\"", ctx.dataDir.c_str());
    KWZ_FUZZ_CHECK(ctx.menuDir == prefixOf(record, 5), "menuDir \"%s\"", ctx.menuDir.c_str());

    // Whatever the prefix, the name formed under it is the store's own leaf
    // or no name at all: a prefix cannot change the file that is named.
    for (const std::string& name : {questionFileName(ctx), answersFileName(ctx, "7"), resultsScreenName(ctx, "7")}) {
        try {
            const ResolvedName resolved = files.resolve(name);
            std::string leaf = name.substr(name.find_last_of("\\/") + 1);
            for (char& c : leaf) {
                if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
            }
            KWZ_FUZZ_CHECK(endsWith(resolved.fullForm, "\\" + leaf), "\"%s\" resolved to %s", name.c_str(),
                           resolved.fullForm.c_str());
            KWZ_FUZZ_CHECK(endsWith(resolved.hostPath, "/" + leaf), "\"%s\" resolved to host %s", name.c_str(),
                           resolved.hostPath.c_str());
        } catch (const RunError& error) {
            KWZ_FUZZ_CHECK(error.code() == 64 || error.code() == 76, "name refused with code %d", error.code());
        }
    }
    return 0;
}
