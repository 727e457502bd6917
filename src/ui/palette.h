#pragma once

#include <QColor>
#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

class QPalette;

// The colours the screens share. The accent lives in the resources; the
// system colours come from the platform palette and follow a switch between
// light and dark. QML reaches it as `Brand.palette` (QtQuick has a type of
// the same name).
class Palette : public QObject {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QColor accent READ accent CONSTANT)
    Q_PROPERTY(QColor brandGreen READ brandGreen CONSTANT)
    // Unusable things and failures in the lists; what cannot be undone.
    Q_PROPERTY(QColor danger READ danger CONSTANT)
    // The failure line under a field or a form.
    Q_PROPERTY(QColor failureText READ failureText CONSTANT)
    // The home screen's buttons that erase.
    Q_PROPERTY(QColor destructive READ destructive CONSTANT)
    // What needs attention soon: a subscription about to end.
    Q_PROPERTY(QColor warning READ warning CONSTANT)
    // Top-left to bottom-right: brandGreen, then accent.
    Q_PROPERTY(QVariantList brandGradient READ brandGradient CONSTANT)
    Q_PROPERTY(QColor windowBackground READ windowBackground NOTIFY changed)
    Q_PROPERTY(QColor controlBackground READ controlBackground NOTIFY changed)
    Q_PROPERTY(QColor tertiaryLabel READ tertiaryLabel NOTIFY changed)
    Q_PROPERTY(QColor softFill READ softFill NOTIFY changed)
    Q_PROPERTY(QColor welcomeBackground READ welcomeBackground NOTIFY changed)
    Q_PROPERTY(bool dark READ dark NOTIFY changed)
public:
    explicit Palette(QObject *parent = nullptr);

    static QColor accent();
    static QColor brandGreen() { return QColor::fromRgbF(0.16f, 0.84f, 0.64f); }
    static QColor danger();
    static QColor failureText();
    static QColor destructive();
    static QColor warning();
    QVariantList brandGradient() const { return { brandGreen(), accent() }; }
    QColor windowBackground() const;
    QColor controlBackground() const;
    QColor tertiaryLabel() const;
    QColor softFill() const;
    QColor welcomeBackground() const;
    bool dark() const;

    // A palette is dark when its window colour is.
    static bool isDark(const QPalette &palette);

signals:
    void changed();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
