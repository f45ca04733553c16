// The .cfg key table as a table of the settings engine: sound, and its
// default column is the built-in default set.
#include <gtest/gtest.h>

#include "dev_pars.h"
#include "dev_pars_keys.h"

namespace {

TEST(CfgKeyTable, IsSoundAndItsDefaultsAreTheBuiltInSet) {
    EXPECT_EQ(getIniTableFault(CFG_KEY_ROWS), "");
    ASSERT_EQ(getCfgKeyTable().size(), static_cast<size_t>(CFG_KEY_NUM));

    ZvDevPars builtIn;
    builtIn.setAllDefaults();
    ZvDevPars fromTable;
    for (const IniKeyRow &row : getCfgKeyTable())
        iniSetDefault(row, &fromTable);
    for (const CfgKey &key : getCfgKeys()) {
        SCOPED_TRACE(key.mRow->mKey);
        EXPECT_EQ(cfgValueText(fromTable, key), cfgValueText(builtIn, key));
        EXPECT_EQ(cfgValueText(DevPars::getDefDevPars(), key), key.mRow->mDefault);
    }
}

}  // namespace
