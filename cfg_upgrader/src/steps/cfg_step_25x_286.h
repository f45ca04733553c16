// The version steps after 2.5.0: to 2.6.3, to 2.8.5 and to 2.8.6. The
// parameter-set files keep the 2.5.x format: the first two only check and
// stamp them, the third fills the second key level. The ini files of the
// settings folder go through the current settings code.
#pragma once

#include <string>

#include "cfg_step_table.h"

// Read as a check; the frame stamps a file that reads cleanly.
CfgFileResult convertFrom25xTo263Cfg(const std::string &path);
CfgFileResult convertTo285Cfg(const std::string &path);
// The second key level and the names of the functions new in 2.8.6.
CfgFileResult convertFrom285To286Cfg(const std::string &path);

// daemon.ini (its working copy): sleep time, wheel acceleration and the
// supported applications. The writer's result.
int convertFrom25xTo263(UpgradeContext &context, const std::string &workIniPath);
// daemon.ini (its working copy), then siapp_dll.ini and zv_api_dll.ini of the
// settings folder: the result for daemon.ini.
int convertTo285(UpgradeContext &context, const std::string &workIniPath);
int convertFrom285To286(UpgradeContext &context, const std::string &workIniPath);

// One ini file of the settings folder: -1 when it cannot be read, else the
// result of its version stamp "2.8.5". programName empty: the name stays.
int upgradeIniTo285(UpgradeContext &context, const std::string &fileName,
                    const std::string &programName);
// -1 when it cannot be read, else the writer's result.
int upgradeIniTo286(UpgradeContext &context, const std::string &fileName);

extern const CfgStep STEP_25X_TO_263;
extern const CfgStep STEP_TO_285;
extern const CfgStep STEP_285_TO_286;
