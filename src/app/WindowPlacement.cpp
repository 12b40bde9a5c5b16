/*
 * Holds the main window's saved placement, loads and saves it as six numbers, and fits the saved
 * rectangle onto one of the screens that are present.
 */
#include "app/WindowPlacement.h"

#include <algorithm>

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
        // A value that cannot be read leaves its field as it was.
        if (std::optional<int32_t> value = settings.ReadNumber(name)) *field = *value;
    }
}

bool CWindowPlacement::Save(ISettingsStore& settings) const {
    // The && stops at the first write that fails, and the later values are not written.
    return settings.WriteNumber("PlacementFlags", flags) &&
           settings.WriteNumber("PlacementShowCmd", showCmd) &&
           settings.WriteNumber("Left", left) && settings.WriteNumber("Right", right) &&
           settings.WriteNumber("Top", top) && settings.WriteNumber("Bottom", bottom);
}

QRect CWindowPlacement::FittedRectangle(const QList<QRect>& available) const {
    // Swapped edges are put back in order; int64_t keeps differences of extreme int32 values from
    // overflowing.
    const int64_t x0 = std::min(left, right), x1 = std::max(left, right);
    const int64_t y0 = std::min(top, bottom), y1 = std::max(top, bottom);
    if (available.isEmpty()) return QRect(int(x0), int(y0), int(x1 - x0), int(y1 - y0));
    QRect screen = available.front();
    int64_t most = 0;
    // Picks the screen with the largest overlap, or the first screen when none overlaps. Example:
    // x 1800..2400 and y 100..700 on screens (0,0,1920x1080) and (1920,0,1280x1024): overlaps are
    // 120x600 and 480x600, so the second screen wins.
    for (const QRect& a : available) {
        const int64_t w =
            std::min<int64_t>(x1, a.left() + int64_t(a.width())) - std::max<int64_t>(x0, a.left());
        const int64_t h =
            std::min<int64_t>(y1, a.top() + int64_t(a.height())) - std::max<int64_t>(y0, a.top());
        if (w > 0 && h > 0 && w * h > most) {
            most = w * h;
            screen = a;
        }
    }
    const int64_t width = std::min<int64_t>(x1 - x0, screen.width());
    const int64_t height = std::min<int64_t>(y1 - y0, screen.height());
    // The rectangle is shrunk to fit the screen, then pushed inside it: in the example above, x =
    // clamp(1800, 1920, 2600) = 1920, which gives (1920,100,600x600).
    const int64_t x =
        std::clamp<int64_t>(x0, screen.left(), screen.left() + screen.width() - width);
    const int64_t y =
        std::clamp<int64_t>(y0, screen.top(), screen.top() + screen.height() - height);
    return QRect(int(x), int(y), int(width), int(height));
}

}  // namespace kv::app
