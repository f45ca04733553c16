// The client library's message readers over heap copies of exactly each
// message's bytes (a file of its own: the library's records and the
// interface's are the same types under two headers).
#include <string_view>

#include "exact_read.h"

void readEachFromExactCopy(std::string_view stream) {
    for (const zvfuzz::WireMsg &m : zvfuzz::wireMessages(stream))
        (void)readFromExactCopy(stream.data() + m.mAt, zvfuzz::WireMsg::HEAD + m.mBody.size());
}
