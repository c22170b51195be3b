#pragma once

#include <string>
#include <string_view>

namespace kwz {

// A text of the door's files (code page 437 bytes) as HTML text: every byte
// becomes its PC glyph in UTF-8 and the five characters that could open
// markup or end an attribute (& < > " ') become character references, so
// no byte of a question, answer or author can make a tag, a script or a
// link, inside an element or inside a quoted attribute.
std::string htmlText(std::string_view doorBytes);

// UTF-8 text of our own (labels, the sysop's host paths) escaped the same way.
std::string htmlEscaped(std::string_view utf8);

}  // namespace kwz
