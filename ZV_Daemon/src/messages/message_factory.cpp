/*
 * Finds the message class of a type id in a table filled from the catalogue; creation, body length
 * and class name share this one lookup.
 */
#include "message_factory.h"

#include <array>

namespace {

using MsgMaker = Message *(*)();

struct FactoryRow {
    MsgMaker mMake = nullptr;
    const char *mClassName = nullptr;
    int mBodySize = -1;
};

template <class Cls> Message *make() {
    return new Cls();
}

// One row per type id, indexed directly by the id: no search per message.
struct FactoryTable {
    std::array<FactoryRow, MSG_TYPE_MAX + 1> mRows{};

    FactoryTable() {
// bodySize() needs an object, so a temporary of each class is asked once here.
#define ZV_MSG_FACTORY_ROW(id, NAME, Cls, Base, Kind, Reply)                                       \
    mRows[id] = FactoryRow{&make<Cls>, #Cls, Cls().bodySize()};
        ZV_MESSAGE_TABLE(ZV_MSG_FACTORY_ROW)
#undef ZV_MSG_FACTORY_ROW
    }
};

const FactoryRow *rowOf(int type) {
    // Built on the first lookup; other threads arriving meanwhile wait until it is filled.
    static const FactoryTable table;
    // A negative id becomes a huge unsigned value, -1 for instance 4294967295, so the upper check
    // rejects it too.
    const auto u = static_cast<unsigned>(type);
    if (u > MSG_TYPE_MAX || table.mRows[u].mMake == nullptr)
        return nullptr;
    return &table.mRows[u];
}

}  // namespace

Message *createMessage(int type) {
    const FactoryRow *row = rowOf(type);
    return row != nullptr ? row->mMake() : nullptr;
}

bool hasMsgClass(int type) {
    return rowOf(type) != nullptr;
}

int msgBodySize(int type) {
    const FactoryRow *row = rowOf(type);
    return row != nullptr ? row->mBodySize : -1;
}

const char *msgClassName(int type) {
    const FactoryRow *row = rowOf(type);
    return row != nullptr ? row->mClassName : "";
}
