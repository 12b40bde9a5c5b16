#pragma once
// The main window's placement as the settings keep it: "PlacementFlags"
// (2: restore to maximized), "PlacementShowCmd" (1 normal, 2 minimized, 3
// maximized) and the normal (restored) rectangle "Left", "Top", "Right",
// "Bottom" in screen coordinates. By default the window opens maximized.
// Loading reads every value it finds; saving stops at the first failed
// write. A plain record; not thread-safe.

#include <QList>
#include <QRect>
#include <cstdint>

namespace kv {
class ISettingsStore;
}

namespace kv::app {

struct CWindowPlacement {
    static constexpr int32_t kRestoreToMaximized = 2;
    static constexpr int32_t kShowNormal = 1;
    static constexpr int32_t kShowMinimized = 2;
    static constexpr int32_t kShowMaximized = 3;

    int32_t flags = kRestoreToMaximized;
    int32_t showCmd = kShowMaximized;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    // An empty rectangle (left == right or top == bottom) is not applied;
    // only the show command is.
    bool HasRectangle() const { return left != right && top != bottom; }
    // The stored rectangle made to fit the screens' available areas: on the
    // screen that holds most of it (the first when none does), no larger
    // than that screen and moved inside it. A window once stretched beyond
    // the screens comes back usable.
    QRect FittedRectangle(const QList<QRect>& available) const;

    void Load(const ISettingsStore& settings);
    bool Save(ISettingsStore& settings) const;
};

}  // namespace kv::app
