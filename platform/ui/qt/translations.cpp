// Qt's own texts (stock dialog buttons, file dialogs) in the panels' language; English needs
// none, and a language Qt has no translations for stays English.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "qt_view.h"

namespace qd57::ui::qtview {

void UseQtTranslations(const std::string& locale) {
    static QTranslator* current = nullptr;
    if (current) {
        QCoreApplication::removeTranslator(current);
        delete current;
        current = nullptr;
    }
    auto* t = new QTranslator(qApp);
    if (t->load(QLocale(Q(locale)), "qt", "_",
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
        QCoreApplication::installTranslator(t))
        current = t;
    else
        delete t;
}

void QtView::languageChanged(const std::string& locale) {
    onUi([locale] { UseQtTranslations(locale); });
}

}  // namespace qd57::ui::qtview
