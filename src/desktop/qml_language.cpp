/*
 * Swaps two translation tables, Qt's own and the application's, whenever the interface language
 * changes, then has the QML engine read its texts again. The constructor applies the current
 * language at once, and later changes arrive through the signal.
 */
#include "desktop/qml_language.h"

#include "core/model.h"
#include "text/interface_language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QQmlEngine>
#include <QTranslator>

QmlLanguage::QmlLanguage(Model &model, QQmlEngine &engine, QObject *parent)
    : QObject(parent)
    , engine(&engine)
{
    language = &model.interfaceLanguage();
    QObject::connect(language, &InterfaceLanguage::changed, this, &QmlLanguage::apply);
    apply();
}

QmlLanguage::~QmlLanguage()
{
    // Installing a translator does not hand over ownership, so each is taken out before its object
    // goes.
    if (translator) QCoreApplication::removeTranslator(translator.get());
    if (qtTranslator) QCoreApplication::removeTranslator(qtTranslator.get());
}

void QmlLanguage::apply()
{
    const QString code = language->current();
    // A repeated signal for the same language stops here and spares the engine a re-evaluation.
    if (code == installed) return;
    installed = code;
    if (translator) QCoreApplication::removeTranslator(translator.get());
    translator.reset();
    if (qtTranslator) QCoreApplication::removeTranslator(qtTranslator.get());
    qtTranslator.reset();
    // Qt's own texts (the text fields' menus) in the same language; the file
    // chooser program loads the same table for its dialog's buttons.
    auto qtTable = std::make_unique<QTranslator>();
    if (qtTable->load(
            QStringLiteral("qtbase_%1").arg(code), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        QCoreApplication::installTranslator(qtTable.get());
        qtTranslator = std::move(qtTable);
    }
    // Russian is the source language: no table.
    auto table = std::make_unique<QTranslator>();
    // Installed after Qt's table, so it is searched first. A failed load leaves the pointer null
    // and texts appear as written in the source.
    if (table->load(QStringLiteral(":/i18n/pelno_%1.qm").arg(code))) {
        QCoreApplication::installTranslator(table.get());
        translator = std::move(table);
    }
    // Comes last, since the bindings look their texts up in whatever is installed at this moment.
    if (engine) engine->retranslate();
}
