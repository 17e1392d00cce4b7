// vlchain: doubly linked lists whose nodes the caller owns.
//
// Membership is decided by walking the list, never by trusting a node's own
// link words alone: nodes come from plug-in allocations that may hold
// anything before they are linked.
#include "vlchain.h"

namespace {

bool contains(const ChainList* list, const ChainNode* node) {
    for (const ChainNode* n = list->head; n != nullptr; n = n->next)
        if (n == node) return true;
    return false;
}

void unlink(ChainList* list, ChainNode* node) {
    if (node->prev != nullptr) node->prev->next = node->next;
    else list->head = node->next;
    if (node->next != nullptr) node->next->prev = node->prev;
    else list->tail = node->prev;
    node->next = nullptr;
    node->prev = nullptr;
    node->owner = nullptr;
    if (list->count > 0) --list->count;
}

// Links `node` after `predecessor` (at the head for null).
void linkAfter(ChainList* list, ChainNode* predecessor, ChainNode* node) {
    node->prev = predecessor;
    node->next = predecessor != nullptr ? predecessor->next : list->head;
    if (node->next != nullptr) node->next->prev = node;
    else list->tail = node;
    if (predecessor != nullptr) predecessor->next = node;
    else list->head = node;
    node->owner = list;
    ++list->count;
}

// A node that already is in `list` must not be linked a second time: that
// would make the list a cycle.  The owner word is only a hint (it may be
// garbage), so a match is confirmed by walking.
bool alreadyLinked(const ChainList* list, const ChainNode* node) {
    return node->owner == list && contains(list, node);
}

}  // namespace

extern "C" {

void listInit(ChainList* list) {
    if (list == nullptr) return;
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
    list->live = 1;
}

// Nodes are the caller's and may already be freed, so they are not touched.
void listExit(ChainList* list) {
    if (list == nullptr) return;
    list->head = nullptr;
    list->tail = nullptr;
    list->count = 0;
    list->live = 0;
}

ChainNode* listFirst(ChainList* list) { return list != nullptr ? list->head : nullptr; }

ChainNode* listNext(ChainNode* node) { return node != nullptr ? node->next : nullptr; }

ChainNode* listPrev(ChainNode* node) { return node != nullptr ? node->prev : nullptr; }

void listAddTail(ChainList* list, ChainNode* node) {
    if (list == nullptr || node == nullptr || alreadyLinked(list, node)) return;
    linkAfter(list, list->tail, node);
}

void listInsert(ChainList* list, ChainNode* predecessor, ChainNode* node) {
    if (list == nullptr || node == nullptr || node == predecessor || alreadyLinked(list, node)) return;
    if (predecessor != nullptr && !contains(list, predecessor)) return;
    linkAfter(list, predecessor, node);
}

void listRemove(ChainList* list, ChainNode* node) {
    if (list == nullptr || node == nullptr || !contains(list, node)) return;
    unlink(list, node);
}

ChainNode* listRemHead(ChainList* list) {
    if (list == nullptr || list->head == nullptr) return nullptr;
    ChainNode* node = list->head;
    unlink(list, node);
    return node;
}

}  // extern "C"
