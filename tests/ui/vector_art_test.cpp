// The painted vector art as a window shows it: filled inside its shape and
// clear outside, following its properties and its size, antialiased, and
// painted at the window's device pixel ratio (ctest runs it at scale 1 and 2).
#include "ui/vector_art.h"

#include <QGuiApplication>
#include <QImage>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQmlExtensionPlugin>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>

// Links the statically built QML module into the test, without which the import of Pelno in the
// generated QML would not resolve. The macro has to stay outside the namespace.
Q_IMPORT_QML_PLUGIN(PelnoPlugin)

namespace {

const QColor background(Qt::white);
const QColor red(255, 0, 0);
const QColor blue(0, 0, 255);

// Compares each colour channel on its own and ignores alpha, which is enough for pixels grabbed
// from an opaque window. The tolerance absorbs small rounding differences in rendering.
bool near(const QColor &a, const QColor &b, int tolerance = 8)
{
    return std::abs(a.red() - b.red()) <= tolerance && std::abs(a.green() - b.green()) <= tolerance
        && std::abs(a.blue() - b.blue()) <= tolerance;
}

// One art item at (10, 10) in a white window.
class Art : public testing::Test {
protected:
    // Builds a window from QML text and returns the art item inside it, or null if creation fails.
    // The window owns the item, so each call replaces the previous window and leaves earlier item
    // pointers dangling. Callers must check the result and call grab() before reading pixels.
    QQuickItem *show(const QString &art)
    {
        QQmlComponent component(&engine);
        // The art text is spliced into an Item offset by 10, so shapes do not touch the window's
        // edge. The made-up file URL matters: relative sources in the art are resolved against it,
        // which puts them at the root of the resources.
        component.setData(QStringLiteral("import QtQuick\nimport Pelno\n"
                                         "Window { width: 240; height: 240; color: \"white\"; visible: true\n"
                                         "  Item { x: 10; y: 10; %1 } }\n")
                              .arg(art)
                              .toUtf8(),
            QUrl(QStringLiteral("qrc:/art_test.qml")));
        window.reset(qobject_cast<QQuickWindow *>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return nullptr;
        }
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        // The wrapping Item is the first child of the content item, and the art is its first
        // child. Asking for value(0) gives null rather than failing on an empty list.
        const QQuickItem *frame = window->contentItem()->childItems().value(0);
        return frame ? frame->childItems().value(0) : nullptr;
    }

    // The counterpart of show() for an item created in C++. The previous window is destroyed
    // first, so the item must not belong to it. Setting the parent item only places it in the
    // scene; ownership needs the separate QObject parent.
    void place(QQuickItem *item)
    {
        window = std::make_unique<QQuickWindow>();
        window->resize(240, 240);
        window->setColor(background);
        item->setParentItem(window->contentItem());
        // An item made here goes with the window.
        if (!item->parent()) item->setParent(window->contentItem());
        item->setPosition(QPointF(10, 10));
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    qreal ratio() const { return window->effectiveDevicePixelRatio(); }
    // Renders the current state and keeps it in device pixels. Colours read afterwards come from
    // this picture, so every change to an item needs a new grab before it can be seen.
    void grab() { shot = window->grabWindow(); }
    // The colour shown at a point in the item's coordinates.
    QColor at(QQuickItem *item, QPointF point) const
    {
        const QPointF device = item->mapToScene(point) * ratio();
        return shot.pixelColor(int(std::floor(device.x())), int(std::floor(device.y())));
    }

    // Declared before the window so that it is destroyed after it: the items created from QML must
    // go while their engine still exists.
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;
    QImage shot;
};

// Confirms that the requested scale took effect. If it were ignored, the other tests would pass at
// scale 1 and say nothing about scale 2, where the picture must measure 480 by 480.
TEST_F(Art, RunsAtTheScaleAsked)
{
    QQuickItem *item = show(QStringLiteral("PowerGlyph { width: 60; height: 60 }"));
    ASSERT_NE(item, nullptr);
    grab();
    const qreal scale = qEnvironmentVariableIsSet("QT_SCALE_FACTOR")
        ? qEnvironmentVariable("QT_SCALE_FACTOR").toDouble()
        : 1.0;
    EXPECT_EQ(ratio(), scale);
    EXPECT_EQ(shot.size(), QSize(240, 240) * scale);
}

struct Spot {
    QPointF point;
    bool filled;
};

struct Picture {
    const char *name;
    const char *art; // in red, 100 wide unless it says otherwise
    std::vector<Spot> spots;
};

TEST_F(Art, FillsItsShapeAndLeavesTheRestClear)
{
    // Spots follow from the geometry. A band 10 wide inside a 100 box has its middle at radius 45,
    // so its point at 45 degrees is 50 + 45 × 0.707 = 81.8 across and 18.2 down. The shade is
    // solid up to 0.5 × 40 = 20 from its centre and clear beyond 40: a spot 18 away is filled and
    // one 42 away is not. No spot is taken from the fading zone between.
    const Picture pictures[] = {
        // A quarter from twelve to three o'clock, 10 wide along the edge.
        { "arc",
            "StrokedArc { width: 100; height: 100; color: \"red\"; lineWidth: 10; startAngle: -90; "
            "sweepAngle: 90 }",
            { { { 81.8, 18.2 }, true }, { { 50, 5 }, true }, { { 95, 50 }, true }, { { 5, 50 }, false },
                { { 18.2, 81.8 }, false }, { { 50, 50 }, false }, { { 2, 2 }, false } } },
        { "power symbol", "PowerGlyph { width: 60; height: 60; color: \"red\" }",
            { { { 30, 16.8 }, true }, { { 30, 53.5 }, true }, { { 9.5, 32.4 }, true },
                { { 30, 32.4 }, false }, { { 20, 9 }, false }, { { 3, 3 }, false } } },
        { "ring",
            "GradientRing { width: 100; height: 100; thickness: 10; startColor: \"red\"; endColor: \"red\" }",
            { { { 5, 50 }, true }, { { 50, 95 }, true }, { { 50, 50 }, false }, { { 20, 50 }, false },
                { { 2, 2 }, false } } },
        { "brand mark", "BrandMarkArt { width: 100; height: 100; startColor: \"red\"; endColor: \"red\" }",
            { { { 14, 30 }, true }, { { 50, 40 }, true }, { { 86, 30 }, true }, { { 94, 30 }, true },
                { { 50, 74 }, false }, { { 14, 74 }, false }, { { 50, 10 }, false } } },
        { "shade",
            "RadialShade { width: 100; height: 100; color: \"red\"; center: Qt.point(50, 50); radius: 40; "
            "solid: 0.5 }",
            { { { 50, 50 }, true }, { { 65, 50 }, true }, { { 50, 32 }, true }, { { 95, 50 }, false },
                { { 50, 8 }, false }, { { 2, 2 }, false } } },
    };
    for (const Picture &picture : pictures) {
        SCOPED_TRACE(picture.name);
        QQuickItem *item = show(QLatin1String(picture.art));
        ASSERT_NE(item, nullptr);
        grab();
        for (const Spot &spot : picture.spots) {
            const QColor shown = at(item, spot.point);
            EXPECT_TRUE(near(shown, spot.filled ? red : background))
                << "at " << spot.point.x() << "," << spot.point.y() << ": " << shown.name().toStdString();
        }
    }
}

TEST_F(Art, GradientRunsFromTheTopLeadingCorner)
{
    QQuickItem *item = show(QStringLiteral(
        "GradientRing { width: 100; height: 100; thickness: 10; startColor: \"red\"; endColor: \"blue\" }"));
    ASSERT_NE(item, nullptr);
    grab();
    const QColor topLeading = at(item, { 17.5, 17.5 }), bottomTrailing = at(item, { 82.5, 82.5 });
    EXPECT_GT(topLeading.red(), 180);
    EXPECT_LT(topLeading.blue(), 75);
    EXPECT_GT(bottomTrailing.blue(), 180);
    EXPECT_LT(bottomTrailing.red(), 75);
}

struct Change {
    const char *name;
    const char *art;
    const char *property;
    QVariant value;
    QPointF point;
    QColor before, after;
};

TEST_F(Art, FollowsItsProperties)
{
    // Each point is chosen so that the change flips it. Turning the arc to start at 90 centres it
    // on 135 degrees, at (18.2, 81.8). A thickness of 20 moves the ring's inner edge from 40 to
    // 30, which takes in a point 35 from the centre. Halving the mark's width brings its filled
    // spot (86, 30) to (43, 15). Blended colours follow the diagonal: (18.2, 81.8) is halfway,
    // hence equal red and blue.
    const Change changes[] = {
        { "arc turned",
            "StrokedArc { width: 100; height: 100; color: \"red\"; lineWidth: 10; sweepAngle: 90 }",
            "startAngle", 90.0, { 18.2, 81.8 }, background, red },
        { "arc longer",
            "StrokedArc { width: 100; height: 100; color: \"red\"; lineWidth: 10; sweepAngle: 90 }",
            "sweepAngle", 200.0, { 5, 50 }, background, red },
        { "arc colour", "StrokedArc { width: 100; height: 100; color: \"red\"; lineWidth: 10 }", "color",
            QColor(blue), { 95, 50 }, red, blue },
        { "symbol colour", "PowerGlyph { width: 60; height: 60; color: \"red\" }", "color", QColor(blue),
            { 30, 16.8 }, red, blue },
        { "ring wider",
            "GradientRing { width: 100; height: 100; thickness: 10; startColor: \"red\"; endColor: \"red\" }",
            "thickness", 20.0, { 15, 50 }, background, red },
        { "ring colours",
            "GradientRing { width: 100; height: 100; thickness: 10; startColor: \"red\"; endColor: \"red\" }",
            "endColor", QColor(blue), { 18.2, 81.8 }, red, QColor(128, 0, 128) },
        { "mark colour", "BrandMarkArt { width: 100; height: 100; startColor: \"red\"; endColor: \"red\" }",
            "startColor", QColor(blue), { 14, 30 }, red, QColor(57, 0, 198) },
        { "shade wider",
            "RadialShade { width: 100; height: 100; color: \"red\"; center: Qt.point(50, 50); radius: 20; "
            "solid: 0.9 }",
            "radius", 45.0, { 50, 12 }, background, red },
        { "shade moved",
            "RadialShade { width: 100; height: 100; color: \"red\"; center: Qt.point(30, 30); radius: 20; "
            "solid: 0.9 }",
            "center", QPointF(70, 70), { 70, 70 }, background, red },
        { "mark smaller", "BrandMarkArt { width: 100; height: 100; startColor: \"red\"; endColor: \"red\" }",
            "width", 50.0, { 43, 15 }, background, red },
    };
    for (const Change &change : changes) {
        SCOPED_TRACE(change.name);
        QQuickItem *item = show(QLatin1String(change.art));
        ASSERT_NE(item, nullptr);
        grab();
        // Checking the colour beforehand proves that the later result comes from the change and
        // was not there already.
        EXPECT_TRUE(near(at(item, change.point), change.before, 12))
            << at(item, change.point).name().toStdString();
        // For a name the item does not declare, setProperty() would add a dynamic property and
        // return false, so a misspelt name stops the test here.
        ASSERT_TRUE(item->setProperty(change.property, change.value));
        grab();
        EXPECT_TRUE(near(at(item, change.point), change.after, 12))
            << at(item, change.point).name().toStdString();
    }
}

// A straight edge on the pixel grid stays sharp at every scale: the symbol's
// bar, 6 wide from 27 to 33, has no partly covered pixel across it. A texture
// painted at scale 1 and stretched would blur both edges.
TEST_F(Art, StraightEdgesStaySharp)
{
    QQuickItem *item = show(QStringLiteral("PowerGlyph { width: 60; height: 60; color: \"red\" }"));
    ASSERT_NE(item, nullptr);
    grab();
    // Scans one row, 20 below the item's top, from 22 to 38 across, which leaves 5 units of
    // background on either side of the bar. Working in device pixels, the bar must cover 6 of them
    // at ratio 1 and 12 at ratio 2.
    const int row = int(item->mapToScene({ 0, 20 }).y() * ratio());
    int covered = 0, partial = 0;
    for (int x = int(item->mapToScene({ 22, 0 }).x() * ratio());
         x < int(item->mapToScene({ 38, 0 }).x() * ratio()); ++x) {
        const QColor shown = shot.pixelColor(x, row);
        if (near(shown, red))
            ++covered;
        else if (!near(shown, background))
            ++partial;
    }
    EXPECT_EQ(partial, 0);
    EXPECT_EQ(covered, qRound(6 * ratio()));
}

// Curved edges are antialiased: pixels the ring's edge crosses are blends.
TEST_F(Art, CurvedEdgesAreAntialiased)
{
    QQuickItem *item = show(QStringLiteral(
        "GradientRing { width: 100; height: 100; thickness: 10; startColor: \"red\"; endColor: \"red\" }"));
    ASSERT_NE(item, nullptr);
    grab();
    int blends = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor shown = shot.pixelColor(x, y);
            if (!near(shown, red) && !near(shown, background)) ++blends;
        }
    // Each of the two circles' edges crosses about 2πr pixels.
    EXPECT_GT(blends, 2 * 3.14 * (50 + 40) * ratio() / 2);
}

// Counts how often the picture is really painted, as opposed to the finished texture being drawn
// again.
class CountingArc : public StrokedArc {
public:
    int paints = 0;
    void paint(QPainter *painter) override
    {
        ++paints;
        StrokedArc::paint(painter);
    }
};

// Turning, moving or fading the art reuses its texture; its own properties
// paint it again.
TEST_F(Art, PaintsAgainOnlyWhenThePictureChanges)
{
    auto *arc = new CountingArc;
    arc->setSize({ 100, 100 });
    arc->setColor(red);
    arc->setLineWidth(10);
    arc->setStartAngle(-90);
    arc->setSweepAngle(90);
    place(arc);
    grab();
    // Painting happens while the window renders, so the count is read only after a grab. It may
    // exceed one by then, which is why later checks compare with this value and not with a fixed
    // number.
    const int painted = arc->paints;
    ASSERT_GE(painted, 1);
    ASSERT_TRUE(near(at(arc, { 81.8, 18.2 }), red));

    // None of these alter the picture itself, and setting a property to the value it already has
    // must not ask for a repaint either. An opacity of 0.99 shifts a channel by about 3, within
    // the tolerance of 12 used below.
    arc->setRotation(180);
    arc->setOpacity(0.99);
    arc->setPosition({ 20, 20 });
    arc->setColor(red); // the same colour
    arc->setStartAngle(-90);
    grab();
    EXPECT_EQ(arc->paints, painted);
    // The texture went with the item: the quarter is shown where the item is
    // now, and gone from where it was.
    EXPECT_TRUE(near(at(arc, { 81.8, 18.2 }), red, 12));
    // The old place is given in window coordinates through the content item, since the item's own
    // coordinates have moved with it.
    EXPECT_TRUE(near(at(window->contentItem(), { 10 + 81.8, 10 + 18.2 }), background, 12));

    arc->setColor(blue);
    grab();
    EXPECT_EQ(arc->paints, painted + 1);
}

// A symbol is read from where the file that names it is, and drawn in its
// colour, or as it is (black) without one; one that cannot be read draws nothing.
TEST_F(Art, SymbolsAreReadFromTheirFileAndTinted)
{
    // The first two sources are relative strings and the third is already resolved, and both forms
    // must lead to the same file. The centre is where the strokes of the plus cross, while (3, 3)
    // lies outside them and stays clear in every case.
    const struct {
        const char *art;
        QColor centre;
    } symbols[] = {
        { "SymbolImage { width: 40; height: 40; source: \"qt/qml/Pelno/icons/plus.svg\" }", Qt::black },
        { "SymbolImage { width: 40; height: 40; source: \"qt/qml/Pelno/icons/plus.svg\"; color: \"red\" }",
            red },
        { "SymbolImage { width: 40; height: 40; source: Qt.resolvedUrl(\"qt/qml/Pelno/icons/plus.svg\");"
          " color: \"blue\" }",
            blue },
        { "SymbolImage { width: 40; height: 40; source: \"qt/qml/Pelno/icons/none.svg\"; color: \"red\" }",
            background },
    };
    for (const auto &symbol : symbols) {
        SCOPED_TRACE(symbol.art);
        QQuickItem *item = show(QLatin1String(symbol.art));
        ASSERT_TRUE(item);
        grab();
        EXPECT_TRUE(near(at(item, { 20, 20 }), symbol.centre, 24))
            << at(item, { 20, 20 }).name().toStdString();
        EXPECT_TRUE(near(at(item, { 3, 3 }), background)) << at(item, { 3, 3 }).name().toStdString();
    }
}

} // namespace

int main(int argc, char **argv)
{
    // Takes the test framework's own arguments out of argv before Qt reads what remains.
    testing::InitGoogleTest(&argc, argv);
    // Listing the tests at build time runs without the test environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The platform is chosen in this constructor, so the environment variable has to be set before
    // it. The object must also exist for as long as the tests open windows.
    QGuiApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
