// The built-in chain of version steps. Each row is one version a settings
// folder can come from; rows that lead to the same version share one step.
// A row without a step (nullptr) would act as a version without one: the
// driver then offers to start afresh instead of converting.
#include "cfg_step_table.h"

#include "cfg_step_200_220.h"
#include "cfg_step_220_240.h"
#include "cfg_step_24x_250.h"
#include "cfg_step_25x_286.h"

const CfgStepTable &builtInStepTable() {
    static const CfgStepTable table = {
        {"2.0.0", "2.2.0", &STEP_200_TO_220}, {"2.1.1", "2.2.0", &STEP_211_TO_220},
        {"2.2.0", "2.3.0", &STEP_220_TO_230}, {"2.3.0", "2.4.0", &STEP_230_TO_240},
        {"2.4.0", "2.5.0", &STEP_24X_TO_250}, {"2.4.1", "2.5.0", &STEP_24X_TO_250},
        {"2.4.2", "2.5.0", &STEP_24X_TO_250}, {"2.5.0", "2.6.3", &STEP_25X_TO_263},
        {"2.5.1", "2.6.3", &STEP_25X_TO_263}, {"2.5.2", "2.6.3", &STEP_25X_TO_263},
        {"2.6.0", "2.6.3", &STEP_25X_TO_263}, {"2.6.1", "2.6.3", &STEP_25X_TO_263},
        {"2.6.2", "2.6.3", &STEP_25X_TO_263}, {"2.6.3", "2.8.5", &STEP_TO_285},
        {"2.7.0", "2.8.5", &STEP_TO_285},     {"2.8.0", "2.8.5", &STEP_TO_285},
        {"2.8.1", "2.8.5", &STEP_TO_285},     {"2.8.2", "2.8.5", &STEP_TO_285},
        {"2.8.3", "2.8.5", &STEP_TO_285},     {"2.8.4", "2.8.5", &STEP_TO_285},
        {"2.8.5", "2.8.6", &STEP_285_TO_286},
    };
    return table;
}
