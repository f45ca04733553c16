// Builds the message object that belongs to a received type id.
#pragma once

#include "message_classes.h"

// A new message of the class of type, as its class's constructor makes it;
// null for an id without a class (132, 133, 136-138, 175, 189, 190, and any
// id below 0 or above 198).  The caller owns the object and deletes it
// through a Message pointer.
Message *createMessage(int type);

// Whether the id has a class.
bool hasMsgClass(int type);

// The body length of the class of type; -1 for an id without a class.
int msgBodySize(int type);

// The name of the class of type ("MsgDecSens"); empty for an id without one.
const char *msgClassName(int type);
