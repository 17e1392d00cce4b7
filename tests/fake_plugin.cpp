// A stand-in plug-in for the tests of qbx render and qbx bench: the operator
// interface of a box effect (17 settings, entries like qbx3's plus a
// choice), whose render inverts the luma of a box in the field.  The box
// says what the host asked for:
//   x = (4 n + setting 8 + transition value) modulo (width - box width),
//       moved right by half a box width in a lower field;
//   rows from a quarter to half of the field height.
// Setting 13 above 0 makes field (setting 13) fail after a journal entry;
// setting 14 above 0 makes field (setting 14) fail after taking the field,
// without handing it back; setting 12 above 0 makes field (setting 12) log
// a failure and hand the field back as it came.
#include <cctype>
#include <cstdint>
#include <cstring>

#include "operator.h"
#include "vlfields.h"
#include "vljournal.h"

namespace {

constexpr uint32_t kCode = 3027u << 16;
int32_t record[17];
const uint32_t kChoices[] = {191, 192, 298, 0};
PanelParam panel0{{kParamPanel, 110}, 2};
PanelParam panel1{{kParamPanel, 180}, 2};
NumberParam number{{kParamNumber, 294}, {1, 0, 0, 0, 300}, 0};
ChoiceParam choice{{kParamChoice, 294}, 0, kChoices, 0};
SettingsDescriptor descriptor{record, sizeof record, 0};
uint32_t fieldCount = 0;
bool created = false;

OperatorTag tags[] = {
    {operatorTag(kTag0), 0},
    {operatorTag(kTag1), 2},
    {operatorTag(kTagVersion), reinterpret_cast<uintptr_t>("$Id: FAKE 1.0$")},
    {operatorTag(kTagSettings), reinterpret_cast<uintptr_t>(&descriptor)},
    {operatorTag(kTagParam0), reinterpret_cast<uintptr_t>(&panel0)},
    {operatorTag(kTagParam1), reinterpret_cast<uintptr_t>(&panel1)},
    {operatorTag(kTagParam2), reinterpret_cast<uintptr_t>(&number)},
    {operatorTag(kTagParam3), reinterpret_cast<uintptr_t>(&choice)},
    {0, 0},
};

int32_t render(const OperatorMessage& m) {
    if (!created || m.fieldNumber >= fieldCount) {
        loggerMessage(4, 100, "fake", kCode, " ");
        return -1;
    }
    if (record[13] > 0 && m.fieldNumber == static_cast<uint32_t>(record[13])) {
        loggerMessage(4, 777, "fake", kCode, " ");
        return -1;
    }
    HostImage* field = opGetField(0, m.fieldNumber);
    if (!field) {
        loggerMessage(4, 238, "fake", kCode, " ");
        return -1;
    }
    if (record[14] > 0 && m.fieldNumber == static_cast<uint32_t>(record[14])) {
        loggerMessage(4, 999, "fake", kCode, " ");
        return -1;  // the field stays with the plug-in: the host takes it back
    }
    if (record[12] > 0 && m.fieldNumber == static_cast<uint32_t>(record[12])) {
        // A failure that is logged but hands the field back unchanged.
        loggerMessage(4, 888, "fake", kCode, " ");
        return opPutField(field);
    }
    const int32_t w = field->width, h = field->height;
    const int32_t boxWidth = w / 8;
    const int64_t shift = 4 * int64_t(m.fieldNumber) + record[8] + number.value;
    int32_t x0 = static_cast<int32_t>(((shift % (w - boxWidth)) + (w - boxWidth)) % (w - boxWidth));
    if (m.flags & kLowerField) x0 += boxWidth / 2;
    for (int32_t y = h / 4; y < h / 2; ++y) {
        uint8_t* p = field->pixels + (static_cast<size_t>(y) * w + x0) * 4;
        for (int32_t x = x0; x < x0 + boxWidth && x < w; ++x, p += 4) p[3] = static_cast<uint8_t>(255 - p[3]);
    }
    return opPutField(field);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) OperatorTag* GetOperatorInfo() {
    std::memset(record, 0, sizeof record);
    return tags;
}

__attribute__((visibility("default"))) int32_t OperatorAction(OperatorMessage* m) {
    switch (m->action) {
        case kActionCreate:
            if (!m->title || m->fieldCount == 0) {
                loggerMessage(4, 740, "fake", kCode, " ");
                return -1;
            }
            fieldCount = m->fieldCount;
            created = true;
            return 0;
        case kActionDestroy: created = false; return 0;
        case kActionRender: return render(*m);
        default: return 0;
    }
}

__attribute__((visibility("default"))) char* strupr(char* text) {
    for (char* c = text; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<signed char>(*c)));
    return text;
}
}
