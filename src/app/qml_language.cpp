#include "app/qml_language.h"

#include "app/language.h"
#include "core/model.h"

#include <QCoreApplication>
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
    if (translator) QCoreApplication::removeTranslator(translator.get());
}

void QmlLanguage::apply()
{
    const QString code = language->current();
    if (code == installed) return;
    installed = code;
    if (translator) QCoreApplication::removeTranslator(translator.get());
    translator.reset();
    // Russian is the source language: no table.
    auto table = std::make_unique<QTranslator>();
    if (table->load(QStringLiteral(":/i18n/pelno_%1.qm").arg(code))) {
        QCoreApplication::installTranslator(table.get());
        translator = std::move(table);
    }
    if (engine) engine->retranslate();
}
