// Text forms of the parameter records of versions 2.0.0 to 2.4.x for the log:
// one "<label>: <value>" line per member, the label right-aligned in the
// printer's width (20 for the set, 16 basic, 17 advanced, 11 keys, none for
// the sensitivities and the wheel slots), booleans as 1 or 0. The nested
// blocks carry fixed indents (12 basic, 6 advanced, 17 sensitivities and
// keys), not the caller's prefix; mAverageNum is never printed. One set of
// printers reads every version through its member tables.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "legacy_record_200.h"
#include "legacy_record_2x.h"

std::string printLegacyBasicSettings(const void *bs, const std::string &prefix);
std::string printLegacyAdvSens(const void *sens, const std::string &prefix);
std::string printLegacyAdvancedSettings(const void *as, std::span<const ZvField> fields,
                                        const std::string &prefix);
std::string printLegacyKeyAssignment(const void *ka, std::span<const ZvField> fields,
                                     const std::string &prefix);
std::string printLegacyParameterSet(const void *record, const LegacyRecordParts &parts,
                                    const LegacyRecordLayout &layout, const std::string &prefix);

#define ZV_LEGACY_PRINTERS(ns)                                                                     \
    namespace ns {                                                                                 \
    std::string printParameterSet(const ZvDevPars &pars, const std::string &prefix);               \
    std::string printBasicSettings(const ZvBasicSettings &bs, const std::string &prefix);          \
    std::string printAdvSens(const ZvAdvSens &sens, const std::string &prefix);                    \
    std::string printAdvancedSettings(const ZvAdvancedSettings &as, const std::string &prefix);    \
    std::string printKeyAssignment(const ZvKeyAssignment &ka, const std::string &prefix);          \
    std::ostream &operator<<(std::ostream &os, const ZvDevPars &pars);                             \
    }

ZV_LEGACY_PRINTERS(V200)
ZV_LEGACY_PRINTERS(V211)
ZV_LEGACY_PRINTERS(V220)
ZV_LEGACY_PRINTERS(V230)
ZV_LEGACY_PRINTERS(V240)

#undef ZV_LEGACY_PRINTERS
