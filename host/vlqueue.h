// vlqueue: message queues of the panel toolkit.
#pragma once
#include <cstdint>

struct MsgQueue;  // opaque

extern "C" {
// A queue of `count` messages of `size` bytes each; null on failure.
MsgQueue* msgQCreate(int32_t count, int32_t size, int32_t flags);
}
