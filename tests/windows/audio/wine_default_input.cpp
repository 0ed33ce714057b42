#include "windows/audio/wine_default_input.hpp"

#include <windows.h>

#include <gtest/gtest.h>

#include "platform/windows/wide_text.hpp"

namespace mirvo::testing {

namespace {

constexpr const wchar_t* DRIVER_KEY = L"Software\\Wine\\Drivers\\winepulse.drv";

// Every test program starts from Wine's own default devices: a choice left in the prefix by a run
// that was cut short would make another endpoint the default for every test.
class WineDefaultsCleared final : public ::testing::Environment {
public:
    void SetUp() override
    {
        for (const wchar_t* value : { L"DefaultInput", L"DefaultOutput", L"DefaultVoiceInput", L"DefaultVoiceOutput" })
            RegDeleteKeyValueW(HKEY_CURRENT_USER, DRIVER_KEY, value);
    }
};

// GoogleTest owns the environments it is given.
[[maybe_unused]] const ::testing::Environment* const defaults_cleared
    = ::testing::AddGlobalTestEnvironment(new WineDefaultsCleared);

} // namespace

bool WineDefaultInput::set(const std::string& id)
{
    const std::wstring value = wide_text(id);
    return RegSetKeyValueW(HKEY_CURRENT_USER, DRIVER_KEY, L"DefaultInput", REG_SZ, value.c_str(),
               static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)))
        == ERROR_SUCCESS;
}

bool WineDefaultInput::clear()
{
    return RegDeleteKeyValueW(HKEY_CURRENT_USER, DRIVER_KEY, L"DefaultInput") == ERROR_SUCCESS;
}

} // namespace mirvo::testing
