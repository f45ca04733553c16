// The client slots: their index is the client index of every message, so they
// stay below "no client" (127); a connection beyond them is closed at once.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <vector>

#include "trncv_iface.h"
#include "message_types.h"
#include "loopback.h"
#include "recording_daemon.h"
#include "wait.h"
#include "trncv_com.h"

using namespace zvtest;

using namespace std::chrono_literals;

TEST(ClientSlots, LowestFreeSlotFirstAndNoneBeyondTheLimit) {
    static_assert(MAX_CLIENT_SLOTS <= NO_TRN_IDX, "a slot index must never read as no client");
    int dummy = 0;
    std::vector<int *> list;
    for (int i = 0; i < MAX_CLIENT_SLOTS; ++i) {
        ASSERT_EQ(takeFreeSlot(list), i);
        list[(size_t)i] = &dummy;
    }
    EXPECT_EQ(takeFreeSlot(list), -1);
    EXPECT_EQ((int)list.size(), MAX_CLIENT_SLOTS) << "a full list does not grow";
    list[40] = nullptr;
    list[7] = nullptr;
    EXPECT_EQ(takeFreeSlot(list), 7) << "the lowest freed slot is reused";
    list[7] = &dummy;
    EXPECT_EQ(takeFreeSlot(list), 40);
}

namespace {

// An owner whose slots are all taken.
class FullOwner : public OwnerBase {
public:
    int addFullMsgTransceiver(int, bool) override {
        ++mAsked;
        return -1;
    }
    std::atomic<int> mAsked{0};
};

}  // namespace

TEST(ClientSlots, AcceptedConnectionWithoutASlotIsClosedAtOnce) {
    FullOwner owner;
    TcpIpCom server(&owner, -1);
    server.setPollInterval(20);
    server.acceptClients(true);
    const int c = rawConnect(server.getListenPort());
    ASSERT_GE(c, 0);
    timeval tv{30, 0};
    ::setsockopt(c, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char b;
    // 0: the end; a receive time-out would give -1.
    EXPECT_EQ(::recv(c, &b, 1, 0), 0) << "the client sees its connection end";
    EXPECT_EQ(owner.mAsked.load(), 1);
    ::close(c);
    // The accept thread goes on: the next client is asked for too.
    const int c2 = rawConnect(server.getListenPort());
    EXPECT_TRUE(waitFor([&] { return owner.mAsked.load() == 2; }));
    ::close(c2);
}
