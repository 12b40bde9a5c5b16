/*
 * Builds the Template Help window: a read-only QTextBrowser holding one HTML page that PageText
 * assembles from headings, paragraphs and token tables, with a Close button below. Every piece of
 * text is HTML-escaped before it goes into the page, so tokens such as "<#>" show as literal text
 * and are not taken as markup. The worked examples come from the kExamples table, which the page
 * and Examples() both expose in the same order. ShowTemplateHelp keeps at most one window alive
 * through a static guarded pointer, and builds a new one when a different parent asks for it.
 */
#include "app/dialogs/TemplateHelpDialog.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace kv {
namespace app {

namespace {

// Each is checked against the renaming engine by the tests, so the page
// never promises a name the program does not give.
constexpr TemplateExample kExamples[] = {
    {"IMG_4711.JPG", "Holiday_<###>", "", "", "Holiday_001.JPG"},
    {"IMG_4711.JPG", "Holiday_<##:7>", "<@.:Lowercase>", "", "Holiday_07.jpg"},
    {"IMG_4711.JPG", "<@2>-<@1:Lowercase>", "", "<&>_<#>.<*>", "4711-img.JPG"},
    {"abc_x2z-001.jpg", "<@1>_<@3>", "", "<&>_<*>-<#>.jpg", "abc_001.jpg"},
    {"Report.TXT", "<@1:Uppercase>", "<@.:Lowercase>", "<*>.<*>", "REPORT.txt"},
};

// The text is decoded as UTF-8 and then escaped, so "<###>" becomes "&lt;###&gt;" inside the code
// element and reads as the token, not as an unknown tag.
QString Code(const char* text) {
    return QStringLiteral("<code>%1</code>").arg(QString::fromUtf8(text).toHtmlEscaped());
}

// Translated headings and paragraphs are escaped as well, so a translation that contains "<" or
// "&" cannot break the page.
QString Heading(const QString& text) {
    return QStringLiteral("<h3>%1</h3>").arg(text.toHtmlEscaped());
}

QString Paragraph(const QString& text) {
    return QStringLiteral("<p>%1</p>").arg(text.toHtmlEscaped());
}

// A two-column table: a token (code) and what it gives.
QString TokenTable(const std::initializer_list<std::pair<const char*, QString>>& rows) {
    QString html = QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\">");
    for (const auto& [token, meaning] : rows) {
        // The pre white-space style keeps a cell with several tokens, such as "<$hour>, <$minute>,
        // <$second>", on one line. The meaning column is escaped like a paragraph.
        html += QStringLiteral("<tr><td style=\"white-space:pre\">%1</td><td>%2</td></tr>")
                    .arg(Code(token), meaning.toHtmlEscaped());
    }
    return html + QStringLiteral("</table>");
}

}  // namespace

CTemplateHelpDialog::CTemplateHelpDialog(QWidget* parent) : QDialog(parent) {
    setWindowTitle(tr("Template Help"));
    browser_ = new QTextBrowser(this);
    browser_->setObjectName("page");
    // With link opening off, an activated anchor never replaces the page in the browser.
    browser_->setOpenLinks(false);
    browser_->setHtml(PageText());
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addWidget(buttons);
    // The size follows the font: 90 average characters wide and 36 lines high. For example,
    // 7-pixel characters and 17-pixel lines give 630 x 612.
    resize(fontMetrics().averageCharWidth() * 90, fontMetrics().height() * 36);
}

std::span<const TemplateExample> CTemplateHelpDialog::Examples() {
    // A span over the namespace-scope constexpr array, so it stays valid for the whole program; it
    // has five entries.
    return kExamples;
}

QString CTemplateHelpDialog::PageText() {
    QString html;
    html += Paragraph(
        tr("A rename job builds each new name from two templates: the name template gives the "
           "part before the last dot, the extension template the part after it. Text outside "
           "angle brackets is copied as it stands; each token in angle brackets is replaced as "
           "described below. A template that does not parse is refused with a message naming "
           "it; there is no way to write a literal \"<\"."));

    html += Heading(tr("Counters"));
    html += TokenTable({{"<#>", tr("1, 2, 3, ...")},
                        {"<###>", tr("001, 002, 003, ... (as many digits as # signs)")},
                        {"<##:7>", tr("07, 08, 09, ... (starts at the number after the colon)")},
                        {"<#:0>", tr("0, 1, 2, ...")}});
    html += Paragraph(
        tr("Numbering in folders starts again in every folder, numbering in top folders in "
           "every folder you chose, numbering globally once for the whole job. Order and "
           "Descending choose which item gets which number."));

    html += Heading(tr("Pieces of the old name"));
    html += Paragraph(
        tr("Tick \"Reference original file name\" and give a reference template that matches "
           "the whole old name; its tokens capture pieces that the name and extension "
           "templates insert."));
    html += TokenTable({{"<#>", tr("in the reference template: a run of digits")},
                        {"<&>", tr("in the reference template: a run of letters")},
                        {"<*>", tr("in the reference template: any characters")},
                        {"<@1>, <@2>", tr("the first, second, ... captured piece")},
                        {"<@.>", tr("the old extension (no reference template needed)")}});
    html += Paragraph(
        tr("\"Don't rename if doesn't match\" leaves a name that the reference template does not "
           "match as it is."));

    html += Heading(tr("Cases"));
    html += TokenTable({{"<@1:Lowercase>", tr("the piece in lower case")},
                        {"<@1:Uppercase>", tr("the piece in upper case")},
                        {"<@.:Lowercase>", tr("the old extension in lower case")}});

    html += Heading(tr("Dates and times"));
    html +=
        TokenTable({{"<$date>", tr("today, as 20240131")},
                    {"<$time>", tr("the time now, as 142530")},
                    {"<$year>, <$month>, <$day>", tr("parts of today's date")},
                    {"<$hour>, <$minute>, <$second>", tr("parts of the time now")},
                    {"<$starttime>", tr("the time the job started, the same for every item")},
                    {"<$modified>", tr("the date the file was last modified")},
                    {"<$taken>", tr("the date a photo was taken (EXIF), else the date modified")},
                    {"<$folder>", tr("the name of the item's folder")},
                    {"<$taken:%Y-%m-%d>", tr("a strftime format after the colon: 2024-01-31")}});

    html += Heading(tr("Examples"));
    html += QStringLiteral("<table cellspacing=\"0\" cellpadding=\"3\" border=\"1\"><tr>");
    // The header order must match the field order of the cell loop below, or the columns would
    // carry the wrong titles.
    for (const QString& title : {tr("Old name"), tr("Name template"), tr("Extension template"),
                                 tr("Reference template"), tr("New name")}) {
        html += QStringLiteral("<th>%1</th>").arg(title.toHtmlEscaped());
    }
    html += QStringLiteral("</tr>");
    for (const TemplateExample& example : kExamples) {
        html += QStringLiteral("<tr>");
        for (const char* cell : {example.oldName, example.nameTemplate, example.extensionTemplate,
                                 example.reference, example.newName}) {
            // A template left empty, such as the extension template of the first example, gives an
            // empty cell rather than an empty code element. The test is on the first character.
            html += QStringLiteral("<td>%1</td>").arg(*cell ? Code(cell) : QString());
        }
        html += QStringLiteral("</tr>");
    }
    html += QStringLiteral("</table>");
    html += Paragraph(
        tr("The same templates work on the command line: kestrovane-cli add rename FOLDER "
           "--name-template TEMPLATE --ext-template TEMPLATE --reference TEMPLATE --preview "
           "shows the new names without renaming anything."));
    return html;
}

CTemplateHelpDialog* ShowTemplateHelp(QWidget* parent) {
    // The QPointer becomes null on its own once the dialog is deleted, so a window that was closed
    // with WA_DeleteOnClose is built again on the next call.
    static QPointer<CTemplateHelpDialog> open;
    // A window of another parent would be blocked by a modal wizard that
    // asks for it: it is opened again as that wizard's own.
    if (!open.isNull() && open->parentWidget() != parent) {
        // Closing lets WA_DeleteOnClose dispose of the old window. The pointer is then cleared so
        // that the branch below builds one owned by the new parent.
        open->close();
        open = nullptr;
    }
    if (open.isNull()) {
        open = new CTemplateHelpDialog(parent);
        open->setAttribute(Qt::WA_DeleteOnClose);
    }
    // These run for a newly built window and for one that is already open, so a window hidden
    // behind others comes to the front.
    open->show();
    open->raise();
    open->activateWindow();
    return open.data();
}

}  // namespace app
}  // namespace kv
