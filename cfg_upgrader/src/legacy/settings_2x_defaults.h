// The default application lists and special-device serial numbers of the
// daemon.ini of versions 2.0.0 to 2.5.x: the rows every version shares, and
// the plug-in files and serial numbers the makers shipped with them. The
// golden files of the tests hold the same values.
#pragma once

// One default application row: application name (the key of its line), the
// plug-in file that serves it, the process name.
struct LegacyApplRow {
    const char *mName;
    const char *mPluginName;
    const char *mId;
};

namespace legacy_appl {

inline constexpr LegacyApplRow PROE_WF2 = {"ProEngineerWF2", "ZV_ProeWF2.exe", "xtopWF2"};
inline constexpr LegacyApplRow PROE_WF3 = {"ProEngineerWF3", "ZV_ProeWF3.exe", "xtopWF3"};
inline constexpr LegacyApplRow PROE_WF4 = {"ProEngineerWF4", "ZV_ProeWF4.exe", "xtopWF4"};
inline constexpr LegacyApplRow PROE_WF5 = {"ProEngineerWF5", "ZV_ProeWF5.exe", "xtopWF5"};
inline constexpr LegacyApplRow PROE_CREO = {"ProE-Creo", "ZV_ProeWF5.exe", "xtopWF5"};
inline constexpr LegacyApplRow CATIA = {"Catia", "ZV_CatiaV5.exe", "CNEXT"};
inline constexpr LegacyApplRow INVENTOR = {"Inventor", "ZV_InventorAddIn_xx.dll", "Inventor"};
inline constexpr LegacyApplRow SOLID_WORKS = {"SolidWorks", "ZV_SwAddIn_xx.dll", "SLDWORKS"};
inline constexpr LegacyApplRow SOLID_EDGE = {"SolidEdge", "ZV_SeAddIn_xx.dll", "Edge"};
inline constexpr LegacyApplRow AUTO_CAD = {"AutoCAD", "ZVPL_AutoCAD.arx", "acad"};
inline constexpr LegacyApplRow MAX_3DS = {"3ds Max", "ZV_3dsMaxAddIn.dlu", "3dsmax"};

}  // namespace legacy_appl

// [SUPP_APPLS] of 2.0.0 and 2.1.1: nine rows.
inline constexpr LegacyApplRow LEGACY_SUPP_APPLS_200[] = {
    legacy_appl::PROE_WF2,    legacy_appl::PROE_WF3,   legacy_appl::PROE_WF4,
    legacy_appl::PROE_WF5,    legacy_appl::CATIA,      legacy_appl::INVENTOR,
    legacy_appl::SOLID_WORKS, legacy_appl::SOLID_EDGE, legacy_appl::AUTO_CAD};
// Of 2.2.0 and 2.3.0: "3ds Max" added.
inline constexpr LegacyApplRow LEGACY_SUPP_APPLS_220[] = {
    legacy_appl::PROE_WF2, legacy_appl::PROE_WF3, legacy_appl::PROE_WF4,    legacy_appl::PROE_WF5,
    legacy_appl::CATIA,    legacy_appl::INVENTOR, legacy_appl::SOLID_WORKS, legacy_appl::SOLID_EDGE,
    legacy_appl::AUTO_CAD, legacy_appl::MAX_3DS};
// Of 2.4.x: the fourth row renamed "ProE-Creo".
inline constexpr LegacyApplRow LEGACY_SUPP_APPLS_240[] = {
    legacy_appl::PROE_WF2, legacy_appl::PROE_WF3, legacy_appl::PROE_WF4,    legacy_appl::PROE_CREO,
    legacy_appl::CATIA,    legacy_appl::INVENTOR, legacy_appl::SOLID_WORKS, legacy_appl::SOLID_EDGE,
    legacy_appl::AUTO_CAD, legacy_appl::MAX_3DS};
// [LEGACY_COM2_APPLS] and [LEGACY_COM2_ERR_APPLS] of 2.4.x.
inline constexpr LegacyApplRow LEGACY_COM2_APPLS_240[] = {
    {"Altium Designer", "zv_siapp.dll", "dxp"},
    {"SolidWorks eDrawings", "zv_siapp.dll", "EModelViewer"},
    {"Teamcenter Visualization", "zv_siapp.dll", "VisView"},
};
inline constexpr LegacyApplRow LEGACY_COM2_ERR_APPLS_240[] = {legacy_appl::INVENTOR};

// [SPECIAL_DEVICES] of every version: 3 thinner-plate, 11 radio-module and 5
// Q40 serial numbers, each a capital letter, four digits and three letters
// or digits.
inline constexpr const char *LEGACY_THINNER_PLATE_SER_NOS[] = {"T1207ab4", "T1207ab7", "T1311C02"};
inline constexpr const char *LEGACY_RADIO_MODULE_SER_NOS[] = {
    "B1402rf1", "B1402rf2", "B1402rf3", "B1402rf8", "B1405X11", "B1405X12",
    "B1405X17", "B1501k0a", "B1501k0b", "B1503M42", "B1503M45",
};
inline constexpr const char *LEGACY_Q40_SER_NOS[] = {"Q1604a01", "Q1604a02", "Q1604a05", "Q1610Z70",
                                                     "Q1610Z71"};
