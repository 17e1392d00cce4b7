// One frei0r filter: the effect QBX_FREI0R_EFFECT through the common part.
// Only the frei0r entry points are visible.
#include "adapter.h"

// Default visibility makes these entry points findable with dlsym whatever visibility the build
// sets for everything else.
#define QBX_EXPORT extern "C" __attribute__((visibility("default")))

QBX_EXPORT int f0r_init() { return qbxFrei0rInit(QBX_FREI0R_EFFECT); }
// Nothing to undo: the common part's descriptions last for the life of the process.
QBX_EXPORT void f0r_deinit() {}
QBX_EXPORT void f0r_get_plugin_info(f0r_plugin_info_t* info) { qbxFrei0rPluginInfo(QBX_FREI0R_EFFECT, info); }
QBX_EXPORT void f0r_get_param_info(f0r_param_info_t* info, int index) {
    qbxFrei0rParamInfo(QBX_FREI0R_EFFECT, info, index);
}
QBX_EXPORT f0r_instance_t f0r_construct(unsigned int width, unsigned int height) {
    return qbxFrei0rConstruct(QBX_FREI0R_EFFECT, width, height);
}
QBX_EXPORT void f0r_destruct(f0r_instance_t instance) { qbxFrei0rDestruct(instance); }
QBX_EXPORT void f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    qbxFrei0rSetParam(instance, param, index);
}
QBX_EXPORT void f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int index) {
    qbxFrei0rGetParam(instance, param, index);
}
QBX_EXPORT void f0r_update(f0r_instance_t instance, double time, const uint32_t* in, uint32_t* out) {
    // The return address lies in the host code that called f0r_update, which lets the common part
    // tell which host it is and so the unit of its times.
    qbxFrei0rUpdate(instance, time, in, out, __builtin_return_address(0));
}
