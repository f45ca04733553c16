// The host's side of an event: the window message packed into a record,
// the pending event handed out for the library's message, the handler
// dispatch and the button numbers of an event.
#include <sstream>

#include "siapp_state.h"

namespace {

// The handler entry for an event type; null for a type without one.
const SiEventHandler *handlerFor(const SiSpwHandlers &handlers, int32_t type) {
    switch (type) {
        case SI_BUTTON_EVENT:
        case SI_BUTTON_PRESS_EVENT:
        case SI_BUTTON_RELEASE_EVENT: return &handlers.button;
        case SI_MOTION_EVENT: return &handlers.motion;
        case SI_COMBO_EVENT: return &handlers.combo;
        case SI_ZERO_EVENT: return &handlers.zero;
        case SI_EXCEPTION_EVENT: return &handlers.exception;
        default: return nullptr;
    }
}

void logSiGetEvent(const SiSpwEvent &event) {
    std::ostringstream text;
    text << "type: " << event.type << ": " << siEventTypeToStr(event.type) << ": ";
    if (event.type == SI_MOTION_EVENT || event.type == SI_ZERO_EVENT) {
        for (int i = 0; i < 6; ++i)
            text << (i > 0 ? ", " : "") << event.mData[i];
        text << ", period: " << event.period;
    } else if (event.type == SI_BUTTON_EVENT) {
        text << "last: " << event.bData.last << ", current: " << event.bData.current
             << ", pressed: " << event.bData.pressed << ", released: " << event.bData.released;
    } else {
        text << "unknown event type " << event.type << ".";
    }
    SIAPP_LOG(TRC, "logSiGetEvent") << text.str() << LOG_END;
}

int buttonOf(const char *function, uint32_t value) {
    SIAPP_LOG(TRC, function) << "keyNo: " << value << LOG_END;
    setSpwError(SPW_NO_ERROR);
    return value == 0 ? -1 : static_cast<int>(value);
}

}  // namespace

SIAPP_EXPORT void SiGetEventWinInit(SiGetEventData *dataP, UINT msg, WPARAM wParam, LPARAM lParam) {
    SIAPP_LOG(INF, "SiGetEventWinInit")
        << "Invoked. dataP: " << Util::toString(dataP) << ", msg: " << msg << ", wParam: 0x"
        << std::hex << wParam << ", lParam: 0x" << lParam << std::dec << LOG_END;
    dataP->msg = msg;
    dataP->wParam = static_cast<uint64_t>(wParam);
    dataP->lParam = static_cast<uint64_t>(lParam);
    setSpwError(SPW_NO_ERROR);
}

SIAPP_EXPORT int SiGetEvent(SiHdl hdl, int flags, SiGetEventData *dataP, SiSpwEvent *eventP) {
    if (dataP->msg != gSpaceWareMsg.load())
        return SI_NOT_EVENT;
    int ret = 0;
    SIAPP_LOG(INF, "SiGetEvent") << "Invoked. hdl: " << Util::toString(hdl) << ", flags: " << flags
                                 << ", dataP: " << Util::toString(dataP)
                                 << ", eventP: " << Util::toString(eventP)
                                 << ", &ret: " << Util::toString(&ret)
                                 << ", gIsEventAvailable: " << (gIsEventAvailable.load() ? 1 : 0)
                                 << LOG_END;
    SiAppGlobals &g = siAppGlobals();
    std::unique_lock<std::mutex> lock(g.mEventMutex);
    *eventP = g.mPendingEvent;
    if (gLogging.isLogTypeOn(TMP))
        logSiGetEvent(*eventP);
    setSpwError(SPW_NO_ERROR);
    if (!gIsEventAvailable.load()) {
        SIAPP_LOG(INF, "SiGetEvent") << "No event available." << LOG_END;
        ret = SI_NOT_EVENT;
    } else {
        gIsEventAvailable.store(false);
        gIsLastMsgHandled.store(true);
        if (g.mPendingEvent.type == 0) {
            g.mPendingEvent.type = SI_MOTION_EVENT;
            SIAPP_LOG(INF, "SiGetEvent") << "Event is to skip." << LOG_END;
            ret = SI_SKIP_EVENT;
        } else {
            // The record is packed: its 64-bit fields are read by value.
            const uint64_t lParam = dataP->lParam;
            const uint64_t wParam = dataP->wParam;
            SIAPP_LOG(INF, "SiGetEvent")
                << "dataP->msg: 0x" << std::hex << dataP->msg << ", lParam: 0x" << lParam
                << ", wParam: 0x" << wParam << std::dec << LOG_END;
            ret = SI_IS_EVENT;
        }
    }
    lock.unlock();
    SIAPP_LOG(TRC, "SiGetEvent") << "ret: " << spwRetValToStr(ret) << " (=" << ret << ")"
                                 << LOG_END;
    return ret;
}

SIAPP_EXPORT int SiDispatch(SiHdl, SiGetEventData *dataP, SiSpwEvent *eventP,
                            SiSpwHandlers *handlers) {
    SIAPP_LOG(INF, "SiDispatch") << "Invoked with event type id " << eventP->type << "." << LOG_END;
    int ret = 0;
    const SiEventHandler *entry = handlerFor(*handlers, eventP->type);
    if (entry == nullptr) {
        SIAPP_LOG(ERR, "SiDispatch")
            << "Unknown event type '" << eventP->type << "' detected!" << LOG_END;
    } else if (entry->func != nullptr) {
        // The library's own record, which lives as long as the library: a
        // handler may keep the pointer. The window lock is not held across
        // the handler, which may call back into the library.
        ret = entry->func(&siAppGlobals().mOpenData, dataP, eventP, entry->data);
    }
    setSpwError(SPW_NO_ERROR);
    return ret;
}

SIAPP_EXPORT int SiButtonPressed(SiSpwEvent *eventP) {
    return buttonOf("SiButtonPressed", eventP->bData.pressed);
}

SIAPP_EXPORT int SiButtonReleased(SiSpwEvent *eventP) {
    return buttonOf("SiButtonReleased", eventP->bData.released);
}

SIAPP_EXPORT int SiIsSpaceWareEvent(SiGetEventData *, SiHdl *) {
    logInvoked("SiIsSpaceWareEvent");
    setSpwError(SPW_NO_ERROR);
    return gIsEventAvailable.load() ? 1 : 0;
}

SIAPP_EXPORT int SiPeekEvent(SiHdl, int, SiGetEventData *, SiSpwEvent *) {
    return answerZero("SiPeekEvent");
}
