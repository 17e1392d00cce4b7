// The frei0r filters' common part, in one library (libqbxfrei0r.so) beside
// the plug-ins and the host runtime.  Each filter (filter.cpp, built once
// per effect) passes its effect's name and forwards the frei0r calls here.
#pragma once
#include <cstdint>

// The frei0r header declares C functions without saying so.
extern "C" {
#include <frei0r.h>
}

// The library shows these and nothing else.
#pragma GCC visibility push(default)
extern "C" {

int qbxFrei0rInit(const char* effect);
void qbxFrei0rPluginInfo(const char* effect, f0r_plugin_info_t* info);
void qbxFrei0rParamInfo(const char* effect, f0r_param_info_t* info, int index);
// Never null: an instance that cannot render passes its frames through and
// says why once.
void* qbxFrei0rConstruct(const char* effect, unsigned width, unsigned height);
void qbxFrei0rDestruct(void* instance);
void qbxFrei0rSetParam(void* instance, void* param, int index);
void qbxFrei0rGetParam(void* instance, void* param, int index);
// `caller`: the return address of the host's f0r_update call, which tells
// which host it is (their clocks differ in unit).
void qbxFrei0rUpdate(void* instance, double time, const uint32_t* in, uint32_t* out, const void* caller);

}
#pragma GCC visibility pop
