#include "report/warning_list.h"

namespace kwz {

namespace {

// text cut to at most `room` columns at the last space that fits, with "..."
// marking the cut; a single word longer than the room is cut where it must be.
std::string cutAtAWord(const std::string& text, std::size_t room) {
    constexpr std::string_view kCutMark = "...";
    if (text.size() <= room) return text;
    if (room <= kCutMark.size()) return std::string(kCutMark.substr(0, room));
    const std::size_t keep = room - kCutMark.size();
    std::size_t end = text.rfind(' ', keep);
    if (end == std::string::npos || end == 0) end = keep;
    while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == ',' || text[end - 1] == ':')) --end;
    return text.substr(0, end) + std::string(kCutMark);
}

}  // namespace

std::string WarningList::summary(std::size_t width, std::string_view wholeTextIn) const {
    if (warnings_.empty()) return {};
    const std::size_t more = warnings_.size() - 1;
    const std::string lead = more == 0 ? "Warning: " : std::to_string(warnings_.size()) + " warnings, the first: ";
    const std::string& first = warnings_.front();
    if (more == 0 && lead.size() + first.size() <= width) return lead + first;
    const std::string tail =
        (more == 0 ? " (whole text " : " (" + std::to_string(more) + " more; all ") + std::string(wholeTextIn) + ")";
    const std::size_t room = width > lead.size() + tail.size() ? width - lead.size() - tail.size() : 0;
    return (lead + cutAtAWord(first, room) + tail).substr(0, width);
}

}  // namespace kwz
