/*
 * Builds the language list from the two built-in entries and the translation files of a folder,
 * picks one entry for a locale name, and loads that entry's Qt translators into the application.
 * Available and LocaleFromEnvironment supply the inputs to Choose, and Install takes its result.
 * Install keeps the translators it loads in installed_ and removes them again on the next Install
 * or on destruction, so two languages are never installed together.
 */
#include "app/LanguageChooser.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QRegularExpression>
#include <QTranslator>

#include "app/CoreText.h"

namespace kv::app {

namespace {

constexpr char kEnglish[] = "en_US";
constexpr char kChinese[] = "zh_CN";
constexpr char kBuiltInChinese[] = ":/i18n/kestrovane_zh_CN.qm";

// "de_DE.UTF-8@euro" -> "de_DE"; "C.UTF-8" -> "C".
QString PlainLocaleName(const QString& localeName) {
    QString name = localeName;
    // Cuts at the first '.' or '@', then turns '-' into '_': "pt-BR.UTF-8" becomes "pt_BR".
    const qsizetype cut = name.indexOf(QRegularExpression(QStringLiteral("[.@]")));
    if (cut >= 0) name.truncate(cut);
    return name.replace('-', '_');
}

QString PrimaryLanguage(const QString& name) {
    // The part before the first '_', lower-cased: "zh_CN" gives "zh" and "C" gives "c".
    return name.section('_', 0, 0).toLower();
}

}  // namespace

QList<CLanguageChooser::Language> CLanguageChooser::Available(const QString& folder) {
    // The built-ins come first, so a kestrovane_zh_CN.qm or kestrovane_en_US.qm file in the folder
    // is dropped by the duplicate check below.
    QList<Language> languages = {{kChinese, kBuiltInChinese}, {kEnglish, QString()}};
    if (folder.isEmpty()) return languages;
    const QDir dir(folder);
    const QStringList files = dir.entryList({QStringLiteral("kestrovane_*.qm")}, QDir::Files,
                                            QDir::Name | QDir::IgnoreCase);
    for (const QString& file : files) {
        // Drops the 11-character prefix and the ".qm" suffix: "kestrovane_de_DE.qm" gives "de_DE";
        // "kestrovane_.qm" gives an empty name.
        const QString name = file.mid(int(sizeof("kestrovane_")) - 1).chopped(3);
        if (name.isEmpty()) continue;
        bool known = false;
        // The comparison is case-sensitive, unlike the file match above.
        for (const Language& language : languages) known = known || language.name == name;
        if (!known) languages.append({name, dir.filePath(file)});
    }
    return languages;
}

QString CLanguageChooser::LocaleFromEnvironment() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty()) return value;
    }
    return QStringLiteral("C");
}

CLanguageChooser::Language CLanguageChooser::Choose(const QList<Language>& languages,
                                                    const QString& localeName) {
    const QString name = PlainLocaleName(localeName);
    for (const Language& language : languages) {
        if (language.name.compare(name, Qt::CaseInsensitive) == 0) return language;
    }
    // Reached when no name matches exactly: "zh_TW" has primary "zh" and takes the first "zh_*"
    // entry in list order.
    const QString primary = PrimaryLanguage(name);
    for (const Language& language : languages) {
        if (PrimaryLanguage(language.name) == primary) return language;
    }
    for (const Language& language : languages) {
        if (language.name == kEnglish) return language;
    }
    // Used only when the list given has no en_US entry.
    return {kEnglish, QString()};
}

CLanguageChooser::~CLanguageChooser() {
    Remove();
}

void CLanguageChooser::Remove() {
    for (auto& translator : installed_) QCoreApplication::removeTranslator(translator.get());
    installed_.clear();
}

bool CLanguageChooser::Install(QCoreApplication& app, const Language& language) {
    // Runs first so that a second Install replaces the earlier translators instead of adding to
    // them.
    Remove();
    bool ok = true;
    if (!language.qmFile.isEmpty()) {
        auto own = std::make_unique<QTranslator>();
        if (own->load(language.qmFile)) {
            app.installTranslator(own.get());
            installed_.push_back(std::move(own));
        } else {
            ok = false;
        }
        // Standard buttons and dialogs of Qt itself, when the system has them.
        auto qt = std::make_unique<QTranslator>();
        if (qt->load(QStringLiteral("qtbase_") + language.name,
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
            app.installTranslator(qt.get());
            installed_.push_back(std::move(qt));
        }
    }
    current_ = ok ? language.name : QString(kEnglish);
    // Runs after current_ is set, so it follows the outcome of the loads above.
    InstallCoreTranslations();
    return ok;
}

}  // namespace kv::app
