// Connection, registration, application states, daemon stop and mode, and
// the daemon's run-time parameters.
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "logging.h"
#include "message_classes.h"
#include "util.h"
#include "zv_dll_proxy.h"
#include "zv_dll_state.h"
#include "zv_dll_status.h"

namespace {

// The longest application or state text a SET_STATE field carries.
constexpr size_t STATE_TEXT_MAX = 31;
// A state that begins with this registers the application id.
constexpr const char *INITIALIZING = "initializing";
constexpr size_t INITIALIZING_LEN = 12;
constexpr const char *UNNAMED = "unnamedTrncvr";

// Connecting and disconnecting one at a time, whichever threads call them.
// Its wait has a deadline: a callback that calls them must not wait for a
// disconnect on another thread that waits for that callback.
RequestLock gConnectionLock;

// Whether the daemon has already ended the connection on socket sd: a
// daemon whose client slots are all taken closes a new connection as soon as
// it has accepted it. Only what has arrived by now is looked at, never
// waited for: a connection the daemon serves sends nothing, so a wait could
// only end by time, and every connect would pay it. A refusal that comes
// later is learnt by the first request, which finds the connection ended
// (zvConnect2 and SiInitialize make that request themselves).
bool isAlreadyRefused(int sd) {
    pollfd pfd{sd, POLLIN | POLLRDHUP, 0};
    int rc;
    while ((rc = ::poll(&pfd, 1, 0)) < 0 && errno == EINTR) {
    }
    if (rc <= 0)
        return false;
    char byte = 0;
    const ssize_t n = ::recv(sd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    if (n > 0)
        return false;
    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return true;
    return (pfd.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

// The end of the wait for gConnectionLock: a caller with a budget (a
// connect) or on a callback's thread waits no longer than its budget.
int64_t connectionDeadline(bool hasBudget) {
    if (!hasBudget && !isCallbackThread())
        return INT64_MAX;
    return TrncvCom::nowMs() + CallBudget::cut(ZV_DLL_REPLY_WAIT_MS);
}

int mapStateCode(int errCode, bool isOtherUserMapped) {
    switch (errCode) {
        case 0: return ZV_OK;
        case 4: return ZV_APPL_NOT_FOUND;
        case 9: return isOtherUserMapped ? ZV_STATE_ERROR : ZV_WRONG_DEVICE_INDEX;
        default: return ZV_WRONG_DEVICE_INDEX;
    }
}

int sendState(const std::string &appl, const std::string &state, bool isOtherUserMapped) {
    MsgSetState request(-1, NO_TRN_IDX, 0, appl, state);
    std::unique_ptr<Message> reply(doTheRequest(&request, DTA_STATE, -1));
    return reply ? mapStateCode(reply->mErrCode, isOtherUserMapped) : ZV_COMMUNICATION_ERROR;
}

// The application id "name;pid" cut so that it fits a SET_STATE field.
std::string applId(const std::string &name, int pid) {
    std::string suffix = ";" + std::to_string(pid);
    std::string base = name.empty() ? std::string(UNNAMED) : name;
    if (base.size() + suffix.size() > STATE_TEXT_MAX)
        base.resize(STATE_TEXT_MAX - suffix.size());
    return base + suffix;
}

// "initializing;user", or "initializing" alone when the user's name does not fit.
std::string initialState() {
    std::string state = std::string(INITIALIZING) + ";" + Util::getUserName();
    return state.size() > STATE_TEXT_MAX ? std::string(INITIALIZING) : state;
}

// The answer to a request whose error code is not read: any reply is 0.
int answerOnly(Message &request, int replyType, int *valueP) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    std::unique_ptr<Message> reply(doTheRequest(&request, replyType, -1));
    if (!reply)
        return ZV_COMMUNICATION_ERROR;
    if (valueP != nullptr)
        *valueP = static_cast<MsgInt &>(*reply).mVal;
    return ZV_OK;
}

// Ends the connection and the callback threads; under gConnectionLock. A
// request that waits for its reply (an update command waits for minutes) is
// woken first and fails, so that neither the threads' stop nor the close
// waits behind it; the socket is closed once that request has let go.
int disconnect() {
    endConnection();
    // The callback threads before the close: their reading threads use the
    // connection.
    int proxiesRc = freeAllDeviceProxies();
    if (closeConnection() != 0)
        return ZV_COMMUNICATION_ERROR;
    return proxiesRc == -1 ? ZV_THREAD_ERROR : ZV_OK;
}

}  // namespace

void closeConnectionLock() {
    gConnectionLock.close();
}

void renewConnectionLock() {
    new (&gConnectionLock) RequestLock();
}

ZV_DLL_EXPORT int zvConnect() {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    ZV_LOG(TRC, "ZvDll", "zvConnect") << "Connecting ..." << LOG_END;
    CallBudget budget;
    RequestTurn turn(gConnectionLock, connectionDeadline(true));
    if (!turn.isHeld())
        return ZV_COMMUNICATION_ERROR;
    // A second connect replaces the connection: the earlier one would
    // otherwise stay open for good, holding a client slot of the daemon and
    // receiving motion that nobody reads. The callbacks stay: their reading
    // threads take the new connection, and a callback may be the caller.
    const int earlierComId = gComId.load();
    if (earlierComId > 0) {
        ZV_LOG(CRT, "ZvDll", "zvConnect")
            << "Closing connection " << earlierComId << " first." << LOG_END;
        endConnection();
        closeConnection();
    }
    DllGlobals &g = dllGlobals();
    gOwnPid = Util::getProcessId();
    const int comId = openConnection(g.mSettings.mIpv4Addr, g.mSettings.mPort);
    if (comId < 0)
        return ZV_COMMUNICATION_ERROR;
    // A connection the daemon has refused already is no connection: the
    // caller learns it here, as when no daemon is reached.
    if (isAlreadyRefused(comId)) {
        ZV_LOG(WRN, "ZvDll", "zvConnect")
            << "The daemon closed connection " << comId
            << " at once: it serves no further program now." << LOG_END;
        closeConnection();
        gComId = -1;
        return ZV_COMMUNICATION_ERROR;
    }
    ZV_LOG(CRT, "ZvDll", "zvConnect") << "ComId: " << comId << ", " << g.mCom.getSd() << LOG_END;
    return ZV_OK;
}

ZV_DLL_EXPORT int zvSetState(const char *appl, const char *state) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    std::string applText = textOf(appl);
    std::string stateText = textOf(state);
    if (applText.size() > STATE_TEXT_MAX || stateText.size() > STATE_TEXT_MAX)
        return ZV_PARAMETER_OUT_OF_RANGE;
    int rc = sendState(applText, stateText, true);
    if (stateText.compare(0, INITIALIZING_LEN, INITIALIZING) == 0) {
        setApplName(applText);
        ZV_LOG(TRC, "ZvDll", "zvSetState")
            << "Initializing gApplName: '" << applText << "' ..." << LOG_END;
    }
    return rc;
}

ZV_DLL_EXPORT int zvSetState2(const char *state) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    std::string stateText = textOf(state);
    if (stateText.size() > STATE_TEXT_MAX)
        return ZV_PARAMETER_OUT_OF_RANGE;
    return sendState("zvSetState2", stateText, false);
}

ZV_DLL_EXPORT int zvConnect2(bool noPid, const char *applName) {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    std::string name = textOf(applName);
    if (name.size() > STATE_TEXT_MAX)
        return ZV_PARAMETER_OUT_OF_RANGE;
    // Connecting and registering share one wait.
    CallBudget budget;
    int rc = zvConnect();
    int pid = noPid ? 0 : Util::getProcessId();
    ZV_LOG(TRC, "ZvDll", "zvConnect2") << "applNameStr: '" << name << "'" << LOG_END;
    if (rc == ZV_OK) {
        std::string appl = applId(name, pid);
        std::string state = initialState();
        rc = zvSetState(appl.c_str(), state.c_str());
        if (rc != ZV_OK) {
            ZV_LOG(ERR, "ZvDll", "zvConnect2")
                << "zvSetState2() failed with rc " << rc << "!" << LOG_END;
        }
    }
    return rc;
}

ZV_DLL_EXPORT int zvDisconnect() {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    ZV_LOG(TRC, "ZvDll", "zvDisconnect") << "Disconnecting ..." << LOG_END;
    CallBudget budget;
    RequestTurn turn(gConnectionLock, connectionDeadline(false));
    if (!turn.isHeld())
        return ZV_THREAD_ERROR;
    return disconnect();
}

ZV_DLL_EXPORT int zvStop() {
    InsideCall inside;
    if (inside.isRefused())
        return ZV_COMMUNICATION_ERROR;
    MsgStopDaemon request;
    std::unique_ptr<Message> reply(doTheRequest(&request, STOP_DAEMON, -1));
    return reply ? ZV_OK : ZV_COMMUNICATION_ERROR;
}

ZV_DLL_EXPORT int zvSetMode(int mode) {
    MsgSetMode request(-1, NO_TRN_IDX, 0, mode);
    return answerOnly(request, DTA_OK, nullptr);
}

ZV_DLL_EXPORT int zvGetDaemonPar(int parIdx, int *value) {
    MsgGetDaemonPar request(-1, NO_TRN_IDX, 0, parIdx);
    return answerOnly(request, DTA_DAEMON_PAR, value);
}

ZV_DLL_EXPORT int zvSetDaemonPar(int parIdx, int *value) {
    MsgSetDaemonPar request(-1, NO_TRN_IDX, 0, parIdx, value != nullptr ? *value : 0);
    return answerOnly(request, DTA_DAEMON_PAR, value);
}
