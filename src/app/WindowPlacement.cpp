#include "app/WindowPlacement.h"

#include "platform/SettingsStore.h"

namespace kv::app {

void CWindowPlacement::Load(const ISettingsStore& settings) {
    const std::pair<const char*, int32_t*> fields[] = {{"PlacementFlags", &flags},
                                                       {"PlacementShowCmd", &showCmd},
                                                       {"Left", &left},
                                                       {"Right", &right},
                                                       {"Top", &top},
                                                       {"Bottom", &bottom}};
    for (const auto& [name, field] : fields) {
        if (std::optional<int32_t> value = settings.ReadNumber(name)) *field = *value;
    }
}

bool CWindowPlacement::Save(ISettingsStore& settings) const {
    return settings.WriteNumber("PlacementFlags", flags) &&
           settings.WriteNumber("PlacementShowCmd", showCmd) &&
           settings.WriteNumber("Left", left) && settings.WriteNumber("Right", right) &&
           settings.WriteNumber("Top", top) && settings.WriteNumber("Bottom", bottom);
}

}  // namespace kv::app
