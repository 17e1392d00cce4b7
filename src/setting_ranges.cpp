// The ranges of the settings as the plug-in's own settings panels offer
// them: sliders from their least to their greatest value, popups from 0 to
// their last choice.  Fields that no panel shows, and colours, take any
// value.
#include "catalogue.h"
#include "panel_tables.h"

std::optional<SettingRange> settingRange(const PluginTable& table, size_t index) {
    if (index >= table.settings.size()) return std::nullopt;
    for (const PanelSpec* panel : table.panels) {
        if (!panel) continue;
        for (const ElementSpec& element : panel->elements) {
            if (element.field < 0 || size_t(element.field) != index) continue;
            switch (element.kind) {
                case ElementKind::slider: return SettingRange{element.minimum, element.maximum};
                case ElementKind::popup:
                    if (element.choices && !element.choices->ids.empty())
                        return SettingRange{0, int32_t(element.choices->ids.size()) - 1};
                    break;
                case ElementKind::colour:
                case ElementKind::button: break;
            }
        }
    }
    return std::nullopt;
}

bool settingIsColour(const PluginTable& table, size_t index) {
    for (const PanelSpec* panel : table.panels) {
        if (!panel) continue;
        for (const ElementSpec& element : panel->elements)
            if (element.kind == ElementKind::colour && element.field >= 0 && size_t(element.field) == index) return true;
    }
    return false;
}
