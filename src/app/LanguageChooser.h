#pragma once
// CLanguageChooser picks the language of the program's texts and installs
// its translations. Chinese (Simplified, "zh_CN") and English ("en_US") are
// built in, in that order; every file "kestrovane_<language>.qm" beside the
// executable adds its language unless it is already there. The choice
// follows the user's locale: the language whose name equals the locale's
// (such as "zh_CN"), else the first one of the same primary language ("zh"
// for "zh_TW"), else English, so a locale that matches no language ("C",
// "de_DE") gets English. With Chinese, Qt's own translations of standard
// buttons (qtbase_zh_CN.qm) are installed too, when the system has them.
//
// GUI thread only: Install changes the application's translators.

#include <QList>
#include <QString>
#include <QTranslator>
#include <memory>
#include <vector>

class QCoreApplication;

namespace kv::app {

class CLanguageChooser {
  public:
    struct Language {
        QString name;    // "zh_CN", "en_US", ...
        QString qmFile;  // the translation file; empty for English (the source texts)
    };

    // The built-in languages and those found in folder (the executable's).
    static QList<Language> Available(const QString& folder);
    // The user's locale for messages: $LC_ALL, else $LC_MESSAGES, else $LANG
    // (the first one set), "C" when none is.
    static QString LocaleFromEnvironment();
    // The language for a locale name such as "zh_CN", "de_DE.UTF-8" or "C".
    static Language Choose(const QList<Language>& languages, const QString& localeName);

    CLanguageChooser() = default;
    ~CLanguageChooser();
    // Installs the language's translations (and Qt's own, when present) and
    // then the core's string table. False when a translation file could not
    // be loaded; the texts then stay English.
    bool Install(QCoreApplication& app, const Language& language);
    // The language installed last ("en_US" before any).
    const QString& Current() const { return current_; }

  private:
    void Remove();

    QString current_ = QStringLiteral("en_US");
    std::vector<std::unique_ptr<QTranslator>> installed_;
};

}  // namespace kv::app
