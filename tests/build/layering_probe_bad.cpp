// A source built as the messages group builds its own: it finds the headers
// of its group and of the groups it needs, and not the settings' header, as
// the messages do not need the settings. The build of this file must fail.
#include "message_types.h"
#include "settings.h"

int zvLayeringProbeBad() {
    return DATA_RATE_CODE_NUM + DAEMON_PAR_NUM;
}
