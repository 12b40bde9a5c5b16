/*
 * Builds the About box: a fixed-size program picture on the left and, on the right, a column with
 * the enlarged bold name, the build's version, a wrapped description and an OK button that
 * accepts. ShowAboutDialog makes the dialog on the stack and runs it modally.
 */
#include "app/dialogs/AboutDialog.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dialogs/ProgramPicture.h"

namespace kv {
namespace app {

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("About Kestrovane"));
    auto* picture = new QLabel(this);
    picture->setObjectName("picture");
    picture->setPixmap(ProgramPicture());
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    auto* name = new QLabel(QStringLiteral("Kestrovane"), this);
    name->setObjectName("name");
    QFont big = name->font();
    // The name's font is 1.6 times the default point size, e.g. 9 pt becomes 14.4 pt.
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    name->setFont(big);
    auto* version = new QLabel(tr("Version %1").arg(Version()), this);
    version->setObjectName("version");
    auto* what = new QLabel(tr("A file-job manager: copy, move, delete, rename, encrypt and "
                               "compress files as jobs that can be paused and resumed."),
                            this);
    what->setObjectName("description");
    what->setWordWrap(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* text = new QVBoxLayout();
    text->addWidget(name);
    text->addWidget(version);
    text->addSpacing(12);
    text->addWidget(what);
    text->addStretch(1);
    text->addWidget(buttons);
    auto* row = new QHBoxLayout(this);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addSpacing(12);
    row->addLayout(text, 1);
    // The minimum width leaves room for the picture plus about 40 average characters, so the
    // wrapped description does not squeeze into a narrow column.
    setMinimumWidth(picture->sizeHint().width() + fontMetrics().averageCharWidth() * 40);
}

QString CAboutDialog::Version() {
    // KV_VERSION is a macro that the build must supply as a string literal, since QStringLiteral
    // only accepts a literal.
    return QStringLiteral(KV_VERSION);
}

void ShowAboutDialog(QWidget* parent) {
    CAboutDialog dialog(parent);
    dialog.exec();
}

}  // namespace app
}  // namespace kv
