#pragma once
// The program's picture (160 x 320), shown beside every wizard page and in
// the About box. GUI thread only (it makes a QPixmap).

#include <QPixmap>

namespace kv {
namespace app {

// The picture; a null pixmap if the resource is missing. The image is
// decoded once; a pixmap is made per call, so none outlives the application.
QPixmap ProgramPicture();

}  // namespace app
}  // namespace kv
