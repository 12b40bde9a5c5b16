#include "app/dialogs/DialogPasswordWindow.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace kv {
namespace app {

CDialogPasswordWindow::CDialogPasswordWindow(const PasswordDialogFields& fields, QWidget* parent)
    : QDialog(parent), identifier_(fields.identifier) {
    setWindowTitle(tr("Enter Password"));
    auto* sentence = new QLabel(tr("Please enter the password for the following file."), this);
    sentence->setWordWrap(true);
    identifierText_ = new QLabel(QString::fromStdString(fields.identifier), this);
    identifierText_->setObjectName("identifier");
    identifierText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    identifierText_->setWordWrap(true);
    password_ = new QLineEdit(QString::fromStdString(fields.password), this);
    password_->setObjectName("password");
    show_ = new QCheckBox(tr("&Show password"), this);
    show_->setObjectName("showPassword");
    show_->setChecked(fields.showPassword);
    save_ = new QCheckBox(tr("Sa&ve password"), this);
    save_->setObjectName("savePassword");
    save_->setChecked(fields.savePassword);
    buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);

    auto* form = new QFormLayout();
    form->addRow(tr("&Password:"), password_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(sentence);
    layout->addWidget(identifierText_);
    layout->addLayout(form);
    layout->addWidget(show_);
    layout->addWidget(save_);
    layout->addStretch(1);
    layout->addWidget(buttons_);
    setMinimumWidth(fontMetrics().averageCharWidth() * 50);

    connect(buttons_, &QDialogButtonBox::accepted, this, &CDialogPasswordWindow::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(password_, &QLineEdit::textChanged, this,
            [this](const QString& text) { OkButton()->setEnabled(!text.isEmpty()); });
    connect(show_, &QCheckBox::toggled, this, [this] {
        ApplyShow();
        password_->setFocus();
    });
    ApplyShow();
    OkButton()->setEnabled(!password_->text().isEmpty());
    password_->setFocus();
    password_->selectAll();
}

QPushButton* CDialogPasswordWindow::OkButton() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

void CDialogPasswordWindow::ApplyShow() {
    password_->setEchoMode(show_->isChecked() ? QLineEdit::Normal : QLineEdit::Password);
}

void CDialogPasswordWindow::accept() {
    if (password_->text().isEmpty()) return;
    QDialog::accept();
}

PasswordDialogFields CDialogPasswordWindow::Fields() const {
    PasswordDialogFields fields;
    fields.identifier = identifier_;
    fields.password = password_->text().toStdString();
    fields.showPassword = show_->isChecked();
    fields.savePassword = save_->isChecked();
    return fields;
}

}  // namespace app
}  // namespace kv
