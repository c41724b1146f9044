// The settings store seen from outside: values put in the registry, then
// IDP_Init, then OK on the sheet's About page, which saves the settings as
// they are in memory without the Options page rebuilding any of them.

#include <windows.h>
#include <commctrl.h>

#include <utility>
#include <vector>

#include "sheet_session.h"
#include "stored_values.h"
#include "support/plugin_host.h"

namespace {

class SettingsStore : public PluginTest {
protected:
    void PutValue(const char* name, const StoredValue& value)
    {
        SetRegistryBytes(name, value.bytes.data(), DWORD(value.bytes.size()), value.type);
    }

    void DeleteValue(const char* name)
    {
        HKEY key;
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, KEY_WRITE, &key), ERROR_SUCCESS);
        EXPECT_EQ(RegDeleteValueA(key, name), ERROR_SUCCESS);
        RegCloseKey(key);
    }

    void SaveThroughTheSheet()
    {
        SheetSession session(api_.ShowPlugInDialog);
        ASSERT_NE(session.WaitForSheet(), nullptr);
        session.PressButton(PSBTN_OK);
        LONG result = -2;
        ASSERT_TRUE(session.WaitForReturn(20000, &result));
        EXPECT_EQ(result, 0);
    }
};

struct LoadCase {
    const char* name;
    std::vector<std::pair<const char*, StoredValue>> stored;
    StoredValues saved_changes;     // against the defaults
};

const LoadCase kLoadCases[] = {
    {"OnlyAnimate", {{"Animate", Word(1)}}, {{"Animate", Word(1)}}},
    {"OneByteFlags",
     {{"Animate", Binary({0x01})}, {"Frame", Binary({0x00})}},
     {{"Animate", Word(1)}, {"Frame", Word(0)}}},
    {"NumberDiffersFromItsText",
     {{"frame_pos", Word(45)}, {"frame_val", Binary({'1', '0', 0})}},
     {{"frame_pos", Word(45)}}},
    {"TextsAndNumbersOfOtherSizesAndTypes",
     {{"frame_val", Binary({'1', '2', '3'})},
      {"animate_val", Binary({'7'})},
      {"animate_speed_val", Binary({'1', '2', '3', '4', '5'})},
      {"animate_pos", StoredValue{REG_DWORD, {30, 0, 0, 0}}},
      {"animate_speed_pos", Word(0xFFFFFFFF)}},
     {{"frame_val", Binary({'1', '2', '3'})},
      {"animate_val", Binary({'7', '0', 0})},
      {"animate_pos", Word(30)},
      {"animate_speed_pos", Word(0xFFFFFFFF)}}},
};

void PrintTo(const LoadCase& c, std::ostream* out) { *out << c.name; }

class LoadedKey : public SettingsStore, public testing::WithParamInterface<LoadCase> {};

}  // namespace

TEST_F(SettingsStore, SavingTheDefaultsLeavesEightBinaryValues)
{
    ASSERT_FALSE(KeyExists(KeyPath()));
    SaveThroughTheSheet();
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultStoredValues());
}

// A value shorter than its setting overwrites only its own bytes; one too
// long for it leaves the setting; any type is taken byte for byte.
TEST_P(LoadedKey, LoadsEachValueOverItsSetting)
{
    for (const auto& value : GetParam().stored)
        PutValue(value.first, value.second);
    Initialise();
    SaveThroughTheSheet();
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith(GetParam().saved_changes));
}

INSTANTIATE_TEST_SUITE_P(Cases, LoadedKey, testing::ValuesIn(kLoadCases),
                         [](const testing::TestParamInfo<LoadCase>& info) { return info.param.name; });

TEST_F(SettingsStore, ASecondInitReloadsAndKeepsWhatADeletedValueHeld)
{
    PutValue("frame_pos", Word(45));
    PutValue("animate_pos", Word(0x01020304));
    Initialise();
    DeleteValue("frame_pos");
    PutValue("animate_pos", Binary({0xFF}));
    PutValue("Frame", Word(0));
    Initialise();
    SaveThroughTheSheet();
    EXPECT_EQ(ReadStoredValues(KeyPath()), DefaultsWith({{"frame_pos", Word(45)}, {"animate_pos", Word(0x010203FF)}, {"Frame", Word(0)}}));
}
