/*
 * Presents conflict entries as a read-only table, with one column per Column value. data picks
 * icons, tooltips, right-aligned sizes or text for each role. SetAnswer is the only change the
 * model allows, and it signals just the answer cell of that row. File types come from Qt's MIME
 * database. Icons fall back from the desktop theme to the system's icon to the style's plain file
 * icon.
 */
#include "app/dialogs/ConflictTableModel.h"

#include <QApplication>
#include <QDateTime>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QStyle>

#include "app/dialogs/ConflictPolicyBox.h"

namespace kv {
namespace app {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The type of a file by its name (and contents where it exists), as file
// managers name it: "PNG image", "plain text document", ...
QMimeType TypeOf(const std::string& path) {
    // A single database, built on first use, serves every lookup.
    static const QMimeDatabase database;
    return database.mimeTypeForFile(Q(path));
}

// The icon of a file's type: the desktop theme's, else the one the system
// gives the file, else the style's plain file icon (no theme installed).
QIcon IconOf(const std::string& path) {
    QIcon icon = QIcon::fromTheme(TypeOf(path).iconName());
    if (icon.isNull()) {
        static const QFileIconProvider icons;
        icon = icons.icon(QFileInfo(Q(path)));
    }
    if (icon.isNull()) icon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    return icon;
}

QString TimeText(const FileTime& time) {
    // time.sec is read as seconds since the Unix epoch and shown in local time in the locale's
    // short format, so anything finer than seconds is not shown.
    const QDateTime when = QDateTime::fromSecsSinceEpoch(time.sec);
    return QLocale().toString(when, QLocale::ShortFormat);
}

QString SizeText(int64_t size) {
    // formattedDataSize picks locale units, e.g. 1536 bytes becomes "1.5 KiB" in the default
    // format.
    return QLocale().formattedDataSize(size);
}

}  // namespace

CConflictTableModel::CConflictTableModel(std::vector<ConflictEntry> entries, QObject* parent)
    : QAbstractTableModel(parent), entries_(std::move(entries)) {}

int CConflictTableModel::rowCount(const QModelIndex& parent) const {
    // A flat table has no children, so any valid parent has zero rows, and likewise zero columns.
    return parent.isValid() ? 0 : static_cast<int>(entries_.size());
}

int CConflictTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant CConflictTableModel::data(const QModelIndex& index, int role) const {
    // A row past the end yields an empty variant rather than an out-of-range access.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const ConflictEntry& e = entries_[static_cast<size_t>(index.row())];
    // An archive entry's type follows from its name; a file's from the file.
    const std::string& incoming = e.entry.empty() ? e.source : e.entry;
    if (role == Qt::DecorationRole) {
        if (index.column() == kName || index.column() == kIncomingType) return IconOf(incoming);
        if (index.column() == kExistingType) {
            // A folder target gets the style's folder icon. In the display role it shows the word
            // Folder and no size.
            if (e.folder) return QApplication::style()->standardIcon(QStyle::SP_DirIcon);
            return IconOf(e.target);
        }
        return {};
    }
    if (role == Qt::ToolTipRole) {
        if (index.column() == kName) return Q(e.target);
        if (index.column() == kIncomingType)
            return e.entry.empty() ? Q(e.source) : Q(e.source) + ": " + Q(e.entry);
        return {};
    }
    if (role == Qt::TextAlignmentRole) {
        if (index.column() == kIncomingSize || index.column() == kExistingSize)
            return QVariant(Qt::AlignRight | Qt::AlignVCenter);
        return {};
    }
    if (role != Qt::DisplayRole) return {};
    switch (index.column()) {
        case kName:
            return QFileInfo(Q(e.target)).fileName();
        case kIncomingType:
            return TypeOf(incoming).comment();
        case kIncomingSize:
            return SizeText(e.source_size);
        case kIncomingTime:
            return TimeText(e.source_time);
        case kExistingType:
            return e.folder ? tr("Folder") : TypeOf(e.target).comment();
        case kExistingSize:
            return e.folder ? QString() : SizeText(e.target_size);
        case kExistingTime:
            return TimeText(e.target_time);
        case kAnswer:
            // A waiting row shows "Waiting". An answered row shows the same text as the policy
            // combo box.
            return e.Waiting() ? tr("Waiting") : CConflictPolicyBox::PolicyText(e.answer);
        default:
            return {};
    }
}

QVariant CConflictTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case kName:
            return tr("Name");
        case kIncomingType:
            return tr("New file");
        case kIncomingSize:
            return tr("New size");
        case kIncomingTime:
            return tr("New modified");
        case kExistingType:
            return tr("Existing file");
        case kExistingSize:
            return tr("Existing size");
        case kExistingTime:
            return tr("Existing modified");
        case kAnswer:
            return tr("Answer");
        default:
            return {};
    }
}

void CConflictTableModel::SetAnswer(int row, ConflictPolicy answer) {
    // Out-of-range rows, and policies that CConflictDecisions does not accept as answers, are
    // ignored and emit no signal.
    if (row < 0 || row >= rowCount() || !CConflictDecisions::IsAnswer(answer)) return;
    entries_[static_cast<size_t>(row)].answer = answer;
    // Only the answer cell's display text changed, so views repaint just that cell.
    emit dataChanged(index(row, kAnswer), index(row, kAnswer), {Qt::DisplayRole});
}

int CConflictTableModel::AnsweredCount() const {
    int count = 0;
    // Counts the rows whose answer is no longer waiting, e.g. 3 answered of 5 gives 3. The dialog
    // enables OK while this is above zero.
    for (const ConflictEntry& e : entries_) count += e.Waiting() ? 0 : 1;
    return count;
}

}  // namespace app
}  // namespace kv
