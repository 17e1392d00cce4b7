// vlchain: the host's doubly linked lists.
//
// A list header is owned by the caller (static or allocated); nodes are the
// caller's records, each starting with a ChainNode.  The library never
// allocates or frees a node.  The host exports these operations by number;
// the numbers are kept here for reference (ChainOrdinal).
#pragma once
#include <cstdint>

struct ChainList;

// Link words at the start of every node.  A node type of the plug-ins
// reserves this header and puts its own fields after it.
struct ChainNode {
    ChainNode* next;
    ChainNode* prev;
    ChainList* owner;  // list the node is linked into, null when unlinked
};

struct ChainList {
    ChainNode* head;
    ChainNode* tail;
    uint32_t count;
    uint32_t live;  // set by listInit, cleared by listExit
};

enum ChainOrdinal : uint16_t {
    kListFirst = 1,
    kListRemHead = 2,
    kListNext = 5,
    kListPrev = 7,
    kListAddTail = 10,
    kListRemove = 13,
    kListExit = 15,
    kListInit = 16,
    kListInsert = 17,
};

extern "C" {
void listInit(ChainList* list);
void listExit(ChainList* list);
ChainNode* listFirst(ChainList* list);
ChainNode* listNext(ChainNode* node);
ChainNode* listPrev(ChainNode* node);
void listAddTail(ChainList* list, ChainNode* node);
// Links `node` after `predecessor`; a null predecessor links it at the head.
void listInsert(ChainList* list, ChainNode* predecessor, ChainNode* node);
// Unlinks `node`; a node that is not linked into `list` is left alone.
void listRemove(ChainList* list, ChainNode* node);
ChainNode* listRemHead(ChainList* list);
}
