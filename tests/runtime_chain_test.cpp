// vlchain against a std::list model: every sequence of operations must leave
// the same order forwards and backwards, the same count, and must never
// touch a node that is not in the list.
#include <gtest/gtest.h>

#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "vlchain.h"

namespace {

// check() turns a ChainNode* back into a TestNode* with reinterpret_cast, which reads the right id
// only while link stays the first member.
struct TestNode {
    ChainNode link;
    int id;
};

// Each step names one list operation; pred is read only by insert, and the cases pass 0 for it
// everywhere else.
enum class Op { addTail, insert, remove, remHead };
struct Step {
    Op op;
    int node;  // index into the node pool
    int pred;  // insert: predecessor index, -1 for the head
};

struct Case {
    const char* name;
    std::vector<Step> steps;
};

// ChainModel runs every step on a real ChainList and on a std::list<int> of node indices, then
// check() demands that both give the same order; the model holds each index at most once.
class ChainModel {
public:
    ChainModel() {
        // Nodes from an allocation that was never cleared: their link words
        // hold anything until they are linked.
        for (int i = 0; i < kNodes; ++i) {
            std::memset(&nodes_[i], 0xAB, sizeof nodes_[i]);
            // id is set after the fill because memset overwrote it.
            nodes_[i].id = i;
        }
        // The header is filled with junk before listInit, so the "after init" check fails unless
        // listInit sets the first, tail and count fields that check() reads.
        std::memset(&list_, 0xCD, sizeof list_);
        listInit(&list_);
    }

    void apply(const Step& s) {
        TestNode* n = &nodes_[s.node];
        switch (s.op) {
            case Op::addTail:
                listAddTail(&list_, &n->link);
                // The model appends only an index it does not hold yet, so adding a node that is
                // already linked must leave the list unchanged.
                if (!inModel(s.node)) model_.push_back(s.node);
                break;
            case Op::insert: {
                ChainNode* pred = s.pred < 0 ? nullptr : &nodes_[s.pred].link;
                listInsert(&list_, pred, &n->link);
                // The model stays unchanged when the node is already linked or is its own
                // predecessor; when the predecessor is not linked, find returns end and nothing is
                // inserted, so "addTail 0, insert 1 after 5" leaves {0}.
                if (inModel(s.node) || s.node == s.pred) break;
                if (s.pred < 0) model_.push_front(s.node);
                else if (auto it = find(s.pred); it != model_.end()) model_.insert(std::next(it), s.node);
                break;
            }
            case Op::remove:
                listRemove(&list_, &n->link);
                // The model holds each index at most once, so removing a node that is unlinked or
                // already removed changes nothing in it, and the list must match.
                model_.remove(s.node);
                break;
            case Op::remHead: {
                ChainNode* head = listRemHead(&list_);
                if (model_.empty()) {
                    EXPECT_EQ(head, nullptr);
                } else {
                    EXPECT_EQ(head, &nodes_[model_.front()].link);
                    model_.pop_front();
                }
                break;
            }
        }
    }

    void check(const std::string& where) const {
        SCOPED_TRACE(where);
        std::vector<int> forward, backward;
        // listFirst takes a non-const list, hence the const_cast; the 64-entry cap ends the walk
        // on a cycle, and the longer vector then fails the comparison rather than hanging.
        for (ChainNode* n = listFirst(const_cast<ChainList*>(&list_)); n != nullptr && forward.size() < 64; n = listNext(n))
            forward.push_back(reinterpret_cast<TestNode*>(n)->id);
        // Walking from the tail and inserting at the front gives the backward walk in head-to-tail
        // order, so it compares with the same expected vector.
        for (ChainNode* n = list_.tail; n != nullptr && backward.size() < 64; n = listPrev(n))
            backward.insert(backward.begin(), reinterpret_cast<TestNode*>(n)->id);
        const std::vector<int> expected(model_.begin(), model_.end());
        EXPECT_EQ(forward, expected);
        EXPECT_EQ(backward, expected);
        EXPECT_EQ(list_.count, expected.size());
    }

    ChainList list_;
    static constexpr int kNodes = 6;
    TestNode nodes_[kNodes];

private:
    bool inModel(int i) const { return find(i) != model_.end(); }
    // The const overload serves inModel; the non-const one below gives the iterator that
    // std::list::insert needs.
    std::list<int>::const_iterator find(int i) const {
        for (auto it = model_.begin(); it != model_.end(); ++it)
            if (*it == i) return it;
        return model_.end();
    }
    std::list<int>::iterator find(int i) {
        for (auto it = model_.begin(); it != model_.end(); ++it)
            if (*it == i) return it;
        return model_.end();
    }
    std::list<int> model_;
};

// Trace of "mixed": [5], then [5,2], remHead returns 5 giving [2], then [1,2], [1,2,3], [1,3],
// [1,3,4], [3,4], and remHead returns 3 giving [4].
const std::vector<Case> kCases = {
    {"empty list", {{Op::remHead, 0, 0}}},
    {"add three, remove middle", {{Op::addTail, 0, 0}, {Op::addTail, 1, 0}, {Op::addTail, 2, 0}, {Op::remove, 1, 0}}},
    {"remove head and tail", {{Op::addTail, 0, 0}, {Op::addTail, 1, 0}, {Op::addTail, 2, 0}, {Op::remove, 0, 0},
                              {Op::remove, 2, 0}}},
    {"remove the only node, add again", {{Op::addTail, 3, 0}, {Op::remove, 3, 0}, {Op::addTail, 3, 0}}},
    {"remove a node never linked", {{Op::addTail, 0, 0}, {Op::remove, 4, 0}}},
    {"remove twice", {{Op::addTail, 0, 0}, {Op::addTail, 1, 0}, {Op::remove, 0, 0}, {Op::remove, 0, 0}}},
    {"insert at head, middle, tail", {{Op::insert, 0, -1}, {Op::insert, 1, 0}, {Op::insert, 2, 0}, {Op::insert, 3, -1},
                                       {Op::insert, 4, 1}}},
    {"insert after an unlinked predecessor does nothing", {{Op::addTail, 0, 0}, {Op::insert, 1, 5}}},
    {"adding a linked node again does nothing", {{Op::addTail, 0, 0}, {Op::addTail, 1, 0}, {Op::addTail, 0, 0},
                                                  {Op::insert, 1, -1}}},
    {"rem head until empty", {{Op::addTail, 0, 0}, {Op::addTail, 1, 0}, {Op::remHead, 0, 0}, {Op::remHead, 0, 0},
                              {Op::remHead, 0, 0}, {Op::addTail, 2, 0}}},
    {"mixed", {{Op::addTail, 5, 0}, {Op::insert, 2, 5}, {Op::remHead, 0, 0}, {Op::insert, 1, -1}, {Op::addTail, 3, 0},
               {Op::remove, 2, 0}, {Op::insert, 4, 3}, {Op::remove, 1, 0}, {Op::remHead, 0, 0}}},
};

TEST(RuntimeChain, OperationSequencesFollowTheModel) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        // A fresh model for each case, so every case starts from junk-filled nodes and a
        // just-initialised list.
        ChainModel m;
        m.check("after init");
        for (size_t i = 0; i < c.steps.size(); ++i) {
            m.apply(c.steps[i]);
            m.check("after step " + std::to_string(i));
        }
    }
}

TEST(RuntimeChain, RemovingANodeOfAnotherListLeavesBothLists) {
    ChainList a, b;
    listInit(&a);
    listInit(&b);
    TestNode x{}, y{};
    listAddTail(&a, &x.link);
    listAddTail(&b, &y.link);
    // y belongs to b, so removing it through a must leave both lists and both counts untouched.
    listRemove(&a, &y.link);
    EXPECT_EQ(listFirst(&a), &x.link);
    EXPECT_EQ(listFirst(&b), &y.link);
    EXPECT_EQ(a.count, 1u);
    EXPECT_EQ(b.count, 1u);
}

TEST(RuntimeChain, ExitClearsTheHeaderWithoutTouchingNodes) {
    ChainList list;
    listInit(&list);
    TestNode n[2]{};
    listAddTail(&list, &n[0].link);
    listAddTail(&list, &n[1].link);
    // A byte copy of a linked node, so the memcmp below proves that listExit writes nothing into
    // the nodes.
    const TestNode before = n[0];
    listExit(&list);
    EXPECT_EQ(listFirst(&list), nullptr);
    EXPECT_EQ(list.count, 0u);
    EXPECT_EQ(list.live, 0u);
    EXPECT_EQ(std::memcmp(&before, &n[0], sizeof before), 0);
    EXPECT_EQ(listRemHead(&list), nullptr);
}

TEST(RuntimeChain, NullArgumentsAreHarmless) {
    ChainList list;
    listInit(&list);
    TestNode n{};
    listInit(nullptr);
    listExit(nullptr);
    listAddTail(nullptr, &n.link);
    listAddTail(&list, nullptr);
    listInsert(&list, nullptr, nullptr);
    listRemove(&list, nullptr);
    EXPECT_EQ(listFirst(nullptr), nullptr);
    EXPECT_EQ(listNext(nullptr), nullptr);
    EXPECT_EQ(listPrev(nullptr), nullptr);
    EXPECT_EQ(listRemHead(nullptr), nullptr);
    // After all the null calls the real list must still be empty.
    EXPECT_EQ(listFirst(&list), nullptr);
}

}  // namespace
