#include "app/dialogs/ProgramPicture.h"

#include <QImage>

// The resources of a static library are registered only when asked for by
// name; this must happen outside any namespace.
static void RegisterDialogResources() {
    Q_INIT_RESOURCE(dialogs);
}

namespace kv {
namespace app {

QPixmap ProgramPicture() {
    static const QImage image = [] {
        RegisterDialogResources();
        return QImage(":/kestrovane/picture.jpg");
    }();
    return QPixmap::fromImage(image);
}

}  // namespace app
}  // namespace kv
