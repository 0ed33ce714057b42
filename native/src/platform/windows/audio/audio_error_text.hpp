#pragma once

#include <array>
#include <string>
#include <string_view>

#include <windows.h>

namespace mirvo {

// A failed audio call's result in words, for the error line of a stream. Kept in place, so that
// a capture thread can describe a failure without allocating.
class AudioErrorText {
public:
    explicit AudioErrorText(HRESULT result);
    std::string_view view() const { return m_text.data(); }

private:
    std::array<char, 96> m_text {};
};

// "`what`: <the result in words>", for the failures of opening a stream.
std::string failed(std::string_view what, HRESULT result);

} // namespace mirvo
