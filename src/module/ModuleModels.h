#pragma once
// What the program knows of each module model, in one table. A model is its
// family member (the identity reply's member, the key of the MODULE_NAME
// list, whose names are generated from tools/data/value-formats.md). The
// capability probe still asks the module what it can do; the table holds
// only what the module cannot be asked:
//   - the 16-channel models, for a module whose setup dump cannot tell its
//     channel count;
//   - the model whose display cannot be read;
//   - the firmware revision a model reports when the setting Simulate makes
//     the connected module pass for it.
// A model not in the table has 32 channels, a readable display and "2.26".

#include <array>

struct ModuleModel {
    int member = 0;
    bool sixteenChannels = false;
    bool lcdInterrogation = true;
    const char16_t* revision = u"2.26";
};

inline constexpr std::array<ModuleModel, 15> kModuleModels{{
    // member  16 channels  display  revision
    {2,  true,  true,  u"2.26"},
    {4,  true,  true,  u"2.26"},
    {5,  true,  true,  u"2.26"},
    {7,  true,  true,  u"2.26"},
    {11, true,  true,  u"2.26"},
    {13, false, true,  u"2.00"},
    {14, false, true,  u"2.00"},
    {15, false, false, u"2.00"},
    {17, true,  true,  u"1.07"},
    {18, true,  true,  u"1.07"},
    {19, true,  true,  u"1.07"},
    {20, false, true,  u"1.07"},
    {21, true,  true,  u"2.26"},
    {23, false, true,  u"2.00"},
    {24, false, true,  u"2.00"},
}};

/// The row of member; for a member not in the table, the defaults.
constexpr ModuleModel ModelOf(int member)
{
    for (const ModuleModel& model : kModuleModels)
        if (model.member == member)
            return model;
    return ModuleModel{member};
}
