#pragma once

#include <string_view>

namespace kwz {

// A text file opened for writing, as the output statements see it. The
// column is kept here so that a next-zone mark works on files too.
class TextOutput {
public:
    virtual ~TextOutput() = default;

    void put(std::string_view bytes);
    int column() const { return column_; }

protected:
    virtual void store(std::string_view bytes) = 0;

private:
    int column_ = 1;
};

}  // namespace kwz
