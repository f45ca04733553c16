// The frame ids of the byte protocol against a catalogue written out here
// from the protocol's description: every named id has its log name, its read
// length and its reader, every writable message type its frame and its place
// in the update gate; bytes without a reader count as unknown ids; and each
// id read from a simulated device reaches the right reader of the protocol
// that serves it, which consumes exactly the frame.
#include <climits>
#include <set>
#include <string>
#include <vector>

#include "device_test_support.h"

using namespace devtest;

namespace {

constexpr int NOT_READ = -1;

// Which byte protocols read an id: both, or only the full protocol.
enum class ReadBy {
    NONE,
    BYTE,
    FULL
};

struct FrameCase {
    int id;
    const char *name;
    int count;    // bytes after the id; 0 when the id is never read
    int msgType;  // the message read, NOT_READ when none
    ReadBy readBy;
};

// clang-format off
const FrameCase FRAME_CATALOGUE[] = {
    {128, "DEV_SET_DATA_RATE",      0, NOT_READ, ReadBy::NONE},
    {129, "DEV_GET_DATA_RATE",      0, NOT_READ, ReadBy::NONE},
    {130, "DEV_DTA_DATA_RATE",      4, 41,       ReadBy::BYTE},
    {131, "DEV_WHEEL_RIGHT",        2, 6,        ReadBy::BYTE},
    {132, "DEV_WHEEL_LEFT",         2, 7,        ReadBy::BYTE},
    {133, "DEV_DTA_PSD_DATA",      14, 45,       ReadBy::BYTE},
    {134, "DEV_GET_PSD_DATA",       0, NOT_READ, ReadBy::NONE},
    {135, "DEV_DTA_PSD_LED_DATA",  30, 47,       ReadBy::BYTE},
    {136, "DEV_GET_PSD_LED_DATA",   0, NOT_READ, ReadBy::NONE},
    {139, "DEV_DTA_KEY_DATA",       6, 103,      ReadBy::FULL},
    {141, "DEV_END_BYTE",           0, NOT_READ, ReadBy::NONE},
    {142, "DEV_SET_SENS",           0, NOT_READ, ReadBy::NONE},
    {143, "DEV_GET_SENS",           0, NOT_READ, ReadBy::NONE},
    {144, "DEV_DTA_SENS",           3, 10,       ReadBy::BYTE},
    {145, "DEV_DEC_SENS",           2, 12,       ReadBy::FULL},
    {146, "DEV_INC_SENS",           2, 11,       ReadBy::FULL},
    {149, "DEV_SET_THRESH ",        0, NOT_READ, ReadBy::NONE},
    {150, "DEV_GET_THRESH",         0, NOT_READ, ReadBy::NONE},
    {151, "DEV_DTA_THRESH",         3, 15,       ReadBy::BYTE},
    {152, "DEV_DEC_THRESH",         2, 17,       ReadBy::FULL},
    {153, "DEV_INC_THRESH",         2, 16,       ReadBy::FULL},
    {154, "DEV_DTA_LEDS_INIT",     35, 114,      ReadBy::BYTE},
    {155, "DEV_SET_LEDS_INIT",      0, NOT_READ, ReadBy::NONE},
    {156, "DEV_SET_LEDS",           0, NOT_READ, ReadBy::NONE},
    {157, "DEV_GET_LEDS",           0, NOT_READ, ReadBy::NONE},
    {158, "DEV_DTA_LEDS",           5, 109,      ReadBy::BYTE},
    {159, "DEV_DEC_LEDS",           2, 111,      ReadBy::FULL},
    {160, "DEV_INC_LEDS",           2, 110,      ReadBy::FULL},
    {163, "DEV_SET_LED",            0, NOT_READ, ReadBy::NONE},
    {164, "DEV_GET_LED",            0, NOT_READ, ReadBy::NONE},
    {165, "DEV_DTA_LED",            4, 106,      ReadBy::BYTE},
    {168, "DEV_SET_DSPL_STRING",    0, NOT_READ, ReadBy::NONE},
    {169, "DEV_DTA_DSPL_STRING",    4, 131,      ReadBy::FULL},
    {170, "DEV_WRITE_RAM_PAGE",     0, NOT_READ, ReadBy::NONE},
    {171, "DEV_DTA_RAM_PAGE",       5, 194,      ReadBy::FULL},
    {172, "DEV_SET_LCD_COLOR",      0, NOT_READ, ReadBy::NONE},
    {173, "DEV_DTA_LCD_COLOR",      5, 121,      ReadBy::FULL},
    {176, "DEV_SET_LCD",            0, NOT_READ, ReadBy::NONE},
    {177, "DEV_GET_LCD",            0, NOT_READ, ReadBy::NONE},
    {178, "DEV_DTA_LCD",            3, 117,      ReadBy::FULL},
    {179, "DEV_DEC_LCD",            2, 119,      ReadBy::FULL},
    {180, "DEV_INC_LCD",            2, 118,      ReadBy::FULL},
    {183, "DEV_GET_VERSION",        0, NOT_READ, ReadBy::NONE},
    {184, "DEV_DTA_VERSION",        9, 127,      ReadBy::BYTE},
    {185, "DEV_SET_RAB_BAUDRATE",   0, NOT_READ, ReadBy::NONE},
    {186, "DEV_DTA_RAB_BAUDRATE",   3, 164,      ReadBy::BYTE},
    {187, "DEV_SET_LCD_BAUDRATE",   0, NOT_READ, ReadBy::NONE},
    {188, "DEV_DTA_LCD_BAUDRATE",   3, 166,      ReadBy::FULL},
    {197, "DEV_DTA_ERROR",          4, 125,      ReadBy::BYTE},
    {200, "DEV_SET_LANG",           0, NOT_READ, ReadBy::NONE},
    {201, "DEV_DTA_LANG",           3, 141,      ReadBy::FULL},
    {202, "DEV_SET_STATUS_FIELDS",  0, NOT_READ, ReadBy::NONE},
    {203, "DEV_DTA_STATUS_FIELDS",  3, 192,      ReadBy::FULL},
    {204, "DEV_SET_DOM_FIELD",      0, NOT_READ, ReadBy::NONE},
    {205, "DEV_DTA_DOM_FIELD",      3, 92,       ReadBy::FULL},
    {206, "DEV_SET_2D_FIELD",       0, NOT_READ, ReadBy::NONE},
    {207, "DEV_DTA_2D_FIELD",       3, 71,       ReadBy::FULL},
    {208, "DEV_SET_WHEEL_MODE",     0, NOT_READ, ReadBy::NONE},
    {209, "DEV_DTA_WHEEL_MODE",     3, 143,      ReadBy::FULL},
    {210, "DEV_SET_TIME_MODE",      0, NOT_READ, ReadBy::NONE},
    {211, "DEV_DTA_TIME_MODE",      3, 145,      ReadBy::FULL},
    {212, "DEV_SET_RH_MODE",        0, NOT_READ, ReadBy::NONE},
    {213, "DEV_DTA_RH_MODE",        3, 94,       ReadBy::FULL},
    {214, "DEV_SET_SHOW_PIC",       0, NOT_READ, ReadBy::NONE},
    {215, "DEV_DTA_SHOW_PIC",       0, NOT_READ, ReadBy::NONE},
    {226, "DEV_SET_RESET_DEVICE",   0, NOT_READ, ReadBy::NONE},
    {227, "DEV_DTA_RESET_DEVICE",   2, 185,      ReadBy::BYTE},
    {228, "DEV_SET_LCD_BLOCKED",    0, NOT_READ, ReadBy::NONE},
    {229, "DEV_DTA_LCD_BLOCKED",    3, 123,      ReadBy::FULL},
    {232, "DEV_SET_BL_MODE",        0, NOT_READ, ReadBy::NONE},
    {233, "DEV_DTA_BL_MODE",        3, 180,      ReadBy::BYTE},
    {234, "DEV_SET_BL_SYNCH",       0, NOT_READ, ReadBy::NONE},
    {235, "DEV_DTA_BL_SYNCH",       3, 182,      ReadBy::BYTE},
    {236, "DEV_SET_BL_LINE",        0, NOT_READ, ReadBy::NONE},
    {237, "DEV_DTA_BL_LINE",        3, 184,      ReadBy::BYTE},
};

constexpr int NO_FRAME = -1;

// Every message type the byte protocol writes: the frame it sends, and
// whether it goes out while an update runs.
struct WriteCase {
    int type;
    int frameId;
    bool isUpdateType;
};

const WriteCase WRITE_CATALOGUE[] = {
    {39, 128, false},   // SET_SEND_DELAY
    {40, 129, false},   // GET_SEND_DELAY
    {6, 131, false},    // WHEEL_RIGHT
    {7, 132, false},    // WHEEL_LEFT
    {44, 134, false},   // GET_STD_DATA
    {46, 136, false},   // GET_RAW_DATA
    {8, 142, false},    // SET_SENS
    {9, 143, false},    // GET_SENS
    {13, 149, false},   // SET_NULL_RAD
    {14, 150, false},   // GET_NULL_RAD
    {112, 155, false},  // SET_LEDS_EX
    {113, 155, false},  // GET_LEDS_EX
    {107, 156, false},  // SET_LEDS
    {108, 157, false},  // GET_LEDS
    {104, 163, false},  // SET_LED
    {105, 164, false},  // GET_LED
    {130, 168, false},  // SET_DSPL_STRING
    {193, 170, true},   // WRITE_RAM_PAGE
    {120, 172, false},  // SET_LCD_COLOR
    {115, 176, false},  // SET_LCD
    {116, 177, false},  // GET_LCD
    {126, 183, false},  // GET_VERSIONS
    {163, 185, false},  // SET_RAB_BAUD_RATE
    {165, 187, false},  // SET_LCD_BAUD_RATE
    {140, 200, false},  // SET_LANG
    {191, 202, false},  // SET_STATUS_FIELDS
    {90, 204, false},   // SET_DOM
    {69, 206, false},   // SET_ROT
    {142, 208, false},  // SET_WHEEL_MODE
    {144, 210, false},  // SET_TIME_MODE
    {93, 212, false},   // SET_RH_MODE
    {139, 226, true},   // RESET_DEVICE
    {122, 228, false},  // SET_LCD_BLOCKED
    {179, 232, true},   // SET_BL_MODE
    {181, 234, true},   // SET_BL_SYNCH
    {183, 236, true},   // SET_BL_LINE
    {42, NO_FRAME, false},  // SET_STD_ZERO: answered on the daemon side
};
// clang-format on

const FrameCase *catalogueFrame(int id) {
    for (const FrameCase &c : FRAME_CATALOGUE) {
        if (c.id == id)
            return &c;
    }
    return nullptr;
}

const WriteCase *catalogueWrite(int type) {
    for (const WriteCase &c : WRITE_CATALOGUE) {
        if (c.type == type)
            return &c;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The table itself

TEST(FrameTable, EveryIntegerHasTheCatalogueNameOrTheUnknownName) {
    std::vector<int> ids;
    for (int id = -2; id <= 300; ++id)
        ids.push_back(id);
    ids.insert(ids.end(), {INT_MIN, -129, 0x185, 0x10085, INT_MAX});
    for (int id : ids) {
        SCOPED_TRACE(id);
        const FrameCase *c = catalogueFrame(id);
        EXPECT_EQ(devMsgIdToStr(id), c != nullptr ? c->name : "DEV_MSG_TYPE_UNKNOWN");
        EXPECT_EQ(findDevFrame(id) != nullptr, c != nullptr);
    }
}

TEST(FrameTable, EnumeratorsCarryTheIdsOfTheirNames) {
    struct Enumerator {
        int value;
        std::string spelling;
    };
    const std::vector<Enumerator> enumerators = {
#define ENUMERATOR_ROW(id, NAME, Name, Len, Reader, ReadBy) {DevMsgId::NAME, #NAME},
        ZV_DEV_FRAME_TABLE(ENUMERATOR_ROW, ZV_DEV_FRAME_SKIP)
#undef ENUMERATOR_ROW
    };
    std::set<int> seen;
    for (const Enumerator &e : enumerators) {
        SCOPED_TRACE(e.spelling);
        const FrameCase *c = catalogueFrame(e.value);
        ASSERT_NE(c, nullptr);
        std::string name = c->name;
        // The log name may end with a blank that an identifier cannot carry.
        while (!name.empty() && name.back() == ' ')
            name.pop_back();
        EXPECT_EQ(e.spelling, name);
        EXPECT_TRUE(seen.insert(e.value).second);
    }
    // Every catalogued id has its enumerator.
    EXPECT_EQ(seen.size(), std::size(FRAME_CATALOGUE));
}

TEST(FrameTable, LengthsAndReadersFollowTheCatalogue) {
    for (int id = -1; id <= 256; ++id) {
        SCOPED_TRACE(id);
        const FrameCase *c = catalogueFrame(id);
        const int count = c != nullptr ? c->count : 0;
        EXPECT_EQ(DevGenProt::getPayloadLen(id), count);
        EXPECT_EQ(devFrameLen(id), count);
        const DevFrame *frame = findDevFrame(id);
        if (c == nullptr) {
            EXPECT_EQ(frame, nullptr);
            continue;
        }
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(frame->mId, id);
        EXPECT_STREQ(frame->mName, c->name);
        EXPECT_EQ(frame->mPayloadLen, c->count);
        EXPECT_EQ(frame->mReader != nullptr, c->readBy != ReadBy::NONE);
        const int readBy = c->readBy == ReadBy::BYTE   ? DEV_PROT_GEN | DEV_PROT_ZV
                           : c->readBy == ReadBy::FULL ? DEV_PROT_ZV
                                                       : 0;
        EXPECT_EQ(frame->mReadBy, readBy);
    }
    // The rows are the catalogue's, in id order.
    const auto rows = getDevFrames();
    ASSERT_EQ(rows.size(), std::size(FRAME_CATALOGUE));
    for (size_t i = 0; i < rows.size(); ++i)
        EXPECT_EQ(rows[i].mId, FRAME_CATALOGUE[i].id);
}

TEST(FrameTable, WritableTypesSendTheirFramesAndOnlyUpdateTypesPassAnUpdate) {
    for (int type = -1; type <= MSG_TYPE_MAX + 2; ++type) {
        SCOPED_TRACE(msgTypeToStr(type) + " " + std::to_string(type));
        const WriteCase *c = catalogueWrite(type);
        EXPECT_EQ(DevGenProt::isWritableType(type), c != nullptr);
        const DevFrameWrite *write = findDevFrameWrite(type);
        ASSERT_EQ(write != nullptr, c != nullptr);
        if (c == nullptr)
            continue;
        EXPECT_EQ(write->mType, type);
        EXPECT_EQ(write->mFrameId, c->frameId);
        EXPECT_EQ(write->mIsUpdateType, c->isUpdateType);
        EXPECT_NE(write->mWriter, nullptr);
        if (c->frameId != NO_FRAME) {
            // A frame that the daemon sends, and never reads.
            const FrameCase *frame = catalogueFrame(c->frameId);
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->readBy == ReadBy::NONE, c->frameId != 131 && c->frameId != 132);
        }
    }
    EXPECT_EQ(findDevFrameWrite(INT_MIN), nullptr);
    EXPECT_EQ(findDevFrameWrite(INT_MAX), nullptr);
}

// ---------------------------------------------------------------------------
// Dispatch of the frames read from a simulated device

class FrameDispatch : public DeviceFixture {
protected:
    // The frame of a catalogued id with all data bytes 0.
    bool sendZeroFrame(const FrameCase &c) {
        return sim().sendFrame(static_cast<uint8_t>(c.id), std::vector<uint8_t>(c.count - 2, 0));
    }
    bool sendMarker() { return sim().sendFrame(144, {6}); }
};

TEST_F(FrameDispatch, FullProtocolReadsEveryIdToItsMessage) {
    Device &dev = quietDevice("ZV300001");
    ASSERT_NE(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    for (const FrameCase &c : FRAME_CATALOGUE) {
        if (c.readBy == ReadBy::NONE)
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sendZeroFrame(c));
        // A marker right behind: a reader that took too few or too many bytes
        // would leave it unread or break it.
        ASSERT_TRUE(sendMarker());
        auto msg = readOne(dev);
        ASSERT_NE(msg, nullptr);
        EXPECT_EQ(msg->mType, c.msgType);
        auto marker = readOne(dev);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->mType, DTA_SENS);
    }
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

TEST_F(FrameDispatch, PlainProtocolDropsTheFramesOfTheFullProtocolWhole) {
    Device &dev = quietDevice("G0300002");
    ASSERT_EQ(dynamic_cast<DevZvProt *>(dev.mDevProtP.get()), nullptr);
    for (const FrameCase &c : FRAME_CATALOGUE) {
        if (c.readBy == ReadBy::NONE)
            continue;
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(sendZeroFrame(c));
        ASSERT_TRUE(sendMarker());
        if (c.readBy == ReadBy::BYTE) {
            auto msg = readOne(dev);
            ASSERT_NE(msg, nullptr);
            EXPECT_EQ(msg->mType, c.msgType);
        }
        // A dropped frame gives no message; the marker is the next one.
        auto marker = readOne(dev);
        ASSERT_NE(marker, nullptr);
        EXPECT_EQ(marker->mType, DTA_SENS);
    }
    EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, 0);
}

// Each byte without a reader is one unknown id, gives no message, and the
// stream goes on at the next frame; a short spell of them removes nothing.
TEST_F(FrameDispatch, EveryByteWithoutAReaderCountsAsUnknownAndGivesNoMessage) {
    devsupport::SteppedDeviceClock clock;
    Device &dev = quietDevice("ZV300003");
    int32_t expected = 0;
    for (int b = 0; b < 256; ++b) {
        const FrameCase *c = catalogueFrame(b);
        if (c != nullptr && c->readBy != ReadBy::NONE)
            continue;
        SCOPED_TRACE(b);
        ASSERT_TRUE(sim().sendRaw({static_cast<uint8_t>(b)}));
        // The first frame after it counts once the second shows the line
        // in step again; then both do.
        ASSERT_TRUE(sendMarker());
        ASSERT_TRUE(sendMarker());
        for (int i = 0; i < 2; ++i) {
            auto marker = readOne(dev);
            ASSERT_NE(marker, nullptr);
            EXPECT_EQ(marker->mType, DTA_SENS);
        }
        EXPECT_EQ(genProt(dev).mUnknwMsgIdCnt, ++expected);
    }
    // More unknown ids than the count that once removed a device for life.
    ASSERT_GT(expected, MAX_UNKNOWN_MSG_IDS);
    EXPECT_EQ(mDaemon->mPendingRemoval, -1);
}

}  // namespace
