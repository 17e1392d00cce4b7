// vlqueue: message queues.  The scripted toolkit has one message stream, so
// a queue is only a distinct handle.
#include "vlqueue.h"

#include "hostinternal.h"

extern "C" MsgQueue* msgQCreate(int32_t count, int32_t size, int32_t flags) {
    return qbxhost::detail::createQueue(count, size, flags);
}
