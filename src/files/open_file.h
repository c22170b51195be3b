#pragma once

#include <memory>

#include "files/channel_file.h"
#include "files/dos_files.h"
#include "files/text_reader.h"
#include "files/text_writer.h"

namespace kwz {

enum class ChannelKind { TextRead, TextWrite, Record };

// What a bound channel holds. Record channels hold no data between
// operations; text channels hold their block.
struct DosFiles::OpenFile {
    OpenFile(FileSystem& fs, FileSystem::Handle handle, const ResolvedName& name, ChannelKind channelKind,
             OpenAccess granted, int length)
        : kind(channelKind), access(granted), recordLength(length), file{fs, handle, name.fullForm, name.hostPath} {
        startText();
    }
    // The same for another file, in an OpenFile that held one before (its
    // reader and writer gone): a run opens some seven files a question, and
    // their names keep the room of the last ones.
    void reopen(FileSystem::Handle handle, const ResolvedName& name, ChannelKind channelKind, OpenAccess granted,
                int length) {
        kind = channelKind;
        access = granted;
        recordLength = length;
        madeEmpty = false;
        file.handle = handle;
        file.dosName.assign(name.fullForm);
        file.hostPath.assign(name.hostPath);
        startText();
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;

    ChannelKind kind;
    OpenAccess access;
    int recordLength = 0;
    bool madeEmpty = false;  // see DosFiles::madeEmpty
    ChannelFile file;        // the reader and writer refer to it: an OpenFile never moves
    // Apart from the channel: together they were too large for the sizes the
    // allocator keeps at hand, and most opens are of record channels, which
    // need neither.
    std::unique_ptr<TextReader> reader;
    std::unique_ptr<TextWriter> writer;

private:
    void startText() {
        if (kind == ChannelKind::TextRead) reader = std::make_unique<TextReader>(file);
        if (kind == ChannelKind::TextWrite) writer = std::make_unique<TextWriter>(file);
    }
};

}  // namespace kwz
