/*
 * Gathers the tables of the seventeen plug-ins, qbx1 to qbx17, into one constant array in that
 * order, and answers lookups by name with a linear scan over it. Each table is reached through its
 * extern declaration, so this file links against every plug-in's table.
 */
#include "catalogue.h"

namespace qbx1 { extern const PluginTable table; }
namespace qbx2 { extern const PluginTable table; }
namespace qbx3 { extern const PluginTable table; }
namespace qbx4 { extern const PluginTable table; }
namespace qbx5 { extern const PluginTable table; }
namespace qbx6 { extern const PluginTable table; }
namespace qbx7 { extern const PluginTable table; }
namespace qbx8 { extern const PluginTable table; }
namespace qbx9 { extern const PluginTable table; }
namespace qbx10 { extern const PluginTable table; }
namespace qbx11 { extern const PluginTable table; }
namespace qbx12 { extern const PluginTable table; }
namespace qbx13 { extern const PluginTable table; }
namespace qbx14 { extern const PluginTable table; }
namespace qbx15 { extern const PluginTable table; }
namespace qbx16 { extern const PluginTable table; }
namespace qbx17 { extern const PluginTable table; }

namespace {
const PluginTable* const kCatalogue[] = {
    &qbx1::table, &qbx2::table, &qbx3::table, &qbx4::table, &qbx5::table, &qbx6::table, &qbx7::table, &qbx8::table, &qbx9::table, &qbx10::table, &qbx11::table, &qbx12::table, &qbx13::table, &qbx14::table, &qbx15::table, &qbx16::table, &qbx17::table,
};
}  // namespace

std::span<const PluginTable* const> pluginCatalogue() { return kCatalogue; }

const PluginTable* findPlugin(std::string_view name) {
    // Compares the whole name exactly. With duplicate names the earlier entry wins, and an unknown
    // name falls through to null.
    for (const PluginTable* table : kCatalogue)
        if (name == table->name) return table;
    return nullptr;
}
