// The operator interface: what a host passes to a plug-in and what the
// plug-in describes itself with.  Every plug-in exports exactly
// GetOperatorInfo, OperatorAction and strupr.
#pragma once
#include <cstddef>
#include <cstdint>

#include "vltext.h"

enum OperatorActionCode : uint16_t {
    kActionCreate = 1,
    kActionDestroy = 2,
    kActionRender = 3,
    kActionPanel = 4,
    kActionInstall = 7,
};

enum OperatorFlag : uint8_t {
    kNoEdgePass = 1u << 0,  // no supersampling pass, no coverage clear
    kLowerField = 1u << 1,  // the field is the odd lines of its frame
    kRate60 = 1u << 2,      // 60 fields per second (clear: 50)
};

struct OperatorMessage {
    uint16_t action;
    uint16_t subAction;  // action 4: index of the parameter entry
    uint8_t flags;       // OperatorFlag
    uint8_t unused0[3];
    uint32_t fieldCount;   // length of the effect in fields
    uint32_t fieldNumber;  // field to render, from 0
    uint8_t unused1[8];
    int16_t gapNumerator;    // scrolling layouts: page gap numerator
    int16_t gapDenominator;  // and denominator
    uint8_t unused2[8];
    VtTitle* title;
};
static_assert(offsetof(OperatorMessage, fieldCount) == 8 && offsetof(OperatorMessage, fieldNumber) == 12);
static_assert(offsetof(OperatorMessage, gapNumerator) == 24 && offsetof(OperatorMessage, gapDenominator) == 26);

constexpr uint32_t kTagBase = 0x4F504500u;  // "OPE" in the high bytes
constexpr uint32_t operatorTag(uint32_t n) { return kTagBase + n; }

enum OperatorTagNumber : uint32_t {
    kTag0 = 0,
    kTag1 = 1,
    kTagEntry = 3,
    kTagParam0 = 4,
    kTagParam1 = 5,
    kTagParam2 = 6,
    kTagParam3 = 7,
    kTagSettings = 9,
    kTag11 = 11,
    kTag13 = 13,
    kTagVersion = 16,
};

// One (tag, value) pair; the value is an integer or a pointer.  The array
// ends with tag 0.
struct OperatorTag {
    uint32_t tag;
    uintptr_t value;
};

struct SettingsDescriptor {
    int32_t* record;
    uint32_t size;  // bytes
    uint32_t zero;
};

enum ParamKind : uint16_t { kParamChoice = 0, kParamNumber = 2, kParamPanel = 4 };

struct ParamHeader {
    uint16_t kind;
    uint16_t label;  // string identifier of "qbx_ops"
};

struct PanelParam {  // kind 4
    ParamHeader head;
    uint32_t style;  // 2 settings panel, 0 preset requester
};

struct NumberParam {  // kind 2
    ParamHeader head;
    uint32_t words[5];  // 1, 0, 0, 0, 300
    uint32_t value;     // edited in place by the host
};

struct ChoiceParam {  // kind 0
    ParamHeader head;
    uint32_t zero;
    const uint32_t* choices;  // zero-ended string identifiers
    uint32_t index;           // edited in place by the host
};

using GetOperatorInfoFn = OperatorTag* (*)();
using OperatorActionFn = int32_t (*)(OperatorMessage*);
using StruprFn = char* (*)(char*);
