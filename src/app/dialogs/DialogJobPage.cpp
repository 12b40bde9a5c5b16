/*
 * Builds the frame shared by every job wizard page and runs the job option check for a page before
 * it stores anything. The constructor puts the picture in a fixed-size column and leaves body_ for
 * the subclass's controls. Accepts turns a refused check into a message shown through the wizard.
 */
#include "app/dialogs/DialogJobPage.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include "app/dialogs/DialogJob.h"
#include "app/dialogs/JobMessageText.h"
#include "app/dialogs/ProgramPicture.h"
#include "jobs/JobOptionCheck.h"

namespace kv {
namespace app {

CDialogJobPage::CDialogJobPage(CDialogJob& wizard, const QString& name) : wizard_(wizard) {
    setTitle(wizard.Caption());
    setSubTitle(name);

    auto* row = new QHBoxLayout(this);
    auto* picture = new QLabel(this);
    picture->setObjectName("picture");
    picture->setPixmap(ProgramPicture());
    picture->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    picture->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    row->addWidget(picture, 0, Qt::AlignTop);
    row->addSpacing(8);
    body_ = new QVBoxLayout();
    // Room for a sentence with a path on one line, in either language.
    body_->addStrut(fontMetrics().averageCharWidth() * 64);
    row->addLayout(body_, 1);
}

CJob& CDialogJobPage::Job() {
    return wizard_.Job();
}

bool CDialogJobPage::Accepts(const CJob& job, unsigned parts) {
    const IVolumeTable* volumes = wizard_.Services().volumes;
    // Built on every call, but used only when the services give no volume table.
    MountInfoVolumeTable mounted;
    const CJobMessage message = CheckJobOptions(job, volumes ? *volumes : mounted, parts);
    if (message.ok()) return true;
    // Only a refusal reaches the user; a passing check shows nothing.
    wizard_.ShowMessage(CJobMessageText::Text(message));
    return false;
}

}  // namespace app
}  // namespace kv
