// The theme's typed looks: every role's font resolves to its own bundled or installed family,
// and applying the theme again (a light/dark change) keeps every widget's font family and the
// fixed sizes the code gave.

#include "app/ui/theme/app_icons.h"
#include "app/ui/theme/app_theme.h"

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>

#include <memory>

using namespace vorlo;

// Checks the theme against a real QApplication: which font a role ends up with, what survives a
// second apply, what the style sheet may say, which look a widget is given, and how colour
// contrast and bundled pictures are computed or read. Qt Test runs the private slots in order, and
// each slot with a `_data` partner runs once per row of the table that partner fills. Fonts are
// registered once before the first test and shared by the later ones. The look tests also depend
// on which apply call came last, so they set that state themselves.
Q_DECLARE_METATYPE(vorlo::FontRole)

class AppThemeTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once before the other slots. The font tests read back what the font
    // database matched, so the bundled faces have to be registered by then.
    void initTestCase() { AppTheme::installFonts(); }

    void roleFontResolvesToItsFamily_data()
    {
        QTest::addColumn<FontRole>("role");
        QTest::addColumn<QString>("family");
        QTest::newRow("text") << FontRole::Text << "Roboto";
        QTest::newRow("pixel") << FontRole::Pixel << "VT323";
        QTest::newRow("display") << FontRole::Display << "DotGothic16";
        QTest::newRow("mono") << FontRole::Mono << "Roboto Mono";
        QTest::newRow("digest") << FontRole::Digest << "Outfit";
        QTest::newRow("letter") << FontRole::Letter << "Gelasio";
        QTest::newRow("courier") << FontRole::Courier << "Liberation Mono";
    }
    void roleFontResolvesToItsFamily()
    {
        QFETCH(FontRole, role);
        QFETCH(QString, family);
        for (QFont::Weight w : {QFont::Normal, QFont::Bold}) {
            const QFont f = AppTheme::font(16, w, role);
            // QFontInfo reports the font Qt matched, while QFont::family() would only repeat the
            // request. A missing face therefore shows up here as a substitute's name, at either
            // weight.
            QCOMPARE(QFontInfo(f).family(), family);
            // Chinese comes from the Simplified Chinese faces, named before anything else.
            QVERIFY(f.families().contains(QStringLiteral("Noto Sans CJK SC")));
        }
        QVERIFY(AppTheme::roleFamilies().contains(family));
    }

    // Every bundled face is registered, not only one per family: a weight or slant the app asks
    // for is drawn in its own face instead of a neighbour stretched or slanted for it.
    void bundledFaceIsDrawnForItsStyle_data()
    {
        QTest::addColumn<FontRole>("role");
        // A streamed value must have its column's exact type, so the weights are cast to int in
        // the rows and turned back into QFont::Weight when the font is built.
        QTest::addColumn<int>("weight");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("style");
        QTest::newRow("pixel regular") << FontRole::Pixel << int(QFont::Normal) << false << "Regular";
        QTest::newRow("display regular") << FontRole::Display << int(QFont::Normal) << false << "Regular";
        QTest::newRow("mono regular") << FontRole::Mono << int(QFont::Normal) << false << "Regular";
        QTest::newRow("mono bold") << FontRole::Mono << int(QFont::Bold) << false << "Bold";
        QTest::newRow("digest regular") << FontRole::Digest << int(QFont::Normal) << false << "Regular";
        QTest::newRow("digest medium") << FontRole::Digest << int(QFont::Medium) << false << "Medium";
        QTest::newRow("digest semibold") << FontRole::Digest << int(QFont::DemiBold) << false << "SemiBold";
        QTest::newRow("digest bold") << FontRole::Digest << int(QFont::Bold) << false << "Bold";
        QTest::newRow("letter regular") << FontRole::Letter << int(QFont::Normal) << false << "Regular";
        QTest::newRow("letter italic") << FontRole::Letter << int(QFont::Normal) << true << "Italic";
        QTest::newRow("letter bold") << FontRole::Letter << int(QFont::Bold) << false << "Bold";
    }
    void bundledFaceIsDrawnForItsStyle()
    {
        QFETCH(FontRole, role);
        QFETCH(int, weight);
        QFETCH(bool, italic);
        QFETCH(QString, style);
        QFont f = AppTheme::font(16, QFont::Weight(weight), role);
        f.setItalic(italic);
        const QFontInfo info(f);
        // The family is compared first because a style name alone proves little: a fallback family
        // can have a "Regular" or "Bold" too.
        QCOMPARE(info.family(), AppTheme::fontFamilies(role).first());
        QCOMPARE(info.styleName(), style);
    }

    // Sets sizes and one special font by hand, then switches the theme several times and measures
    // the widgets again. The layout hands the widgets to root as they are added, so they are
    // destroyed with it.
    void reapplyKeepsFontsAndFixedSizes()
    {
        QWidget root;
        auto *layout = new QVBoxLayout(&root);
        auto *plain = new QPushButton(QStringLiteral("Plain"));
        auto *fixed = new QPushButton(QStringLiteral("Fixed"));
        fixed->setFixedHeight(64);
        auto *large = new QPushButton(QStringLiteral("Large"));
        AppTheme::setLarge(large);
        auto *chip = new QPushButton(QStringLiteral("Chip"));
        AppTheme::setRole(chip, StyleRole::Chip);
        chip->setFixedHeight(28);
        auto *label = new QLabel(QStringLiteral("Label"));
        auto *pixel = new QLabel(QStringLiteral("+35 XP"));
        pixel->setFont(AppTheme::font(32, QFont::Bold, FontRole::Pixel));
        auto *field = new QLineEdit(QStringLiteral("Field"));
        for (QWidget *w : {(QWidget *)plain, (QWidget *)fixed, (QWidget *)large, (QWidget *)chip, (QWidget *)label,
                           (QWidget *)pixel, (QWidget *)field})
            layout->addWidget(w);
        // Starting in light makes the loop's first pass a real change: the sequence is light,
        // dark, light, dark.
        AppTheme::apply(&root, false);
        root.show();
        QApplication::processEvents();
        for (const bool dark : {true, false, true}) {
            AppTheme::apply(&root, dark);
            QApplication::processEvents();
            // A widget created after the switch never saw the apply call, yet must get the same
            // family as the older ones. One more is added on each pass, and the newest is the one
            // checked.
            auto *late = new QLabel(QStringLiteral("Added after the change"), &root);
            layout->addWidget(late);
            late->show();
            QApplication::processEvents();
            // The casts give the initializer list a single element type. The pixel label is left
            // out because its own font must survive, which is checked separately below.
            for (QWidget *w : {(QWidget *)plain, (QWidget *)fixed, (QWidget *)large, (QWidget *)chip, (QWidget *)label,
                               (QWidget *)field, (QWidget *)late})
                QCOMPARE(QFontInfo(w->font()).family(), QStringLiteral("Roboto"));
            QCOMPARE(QFontInfo(pixel->font()).family(), QStringLiteral("VT323"));
            QCOMPARE(fixed->height(), 64);
            QCOMPARE(large->height(), AppTheme::kLargeButtonHeight);
            QCOMPARE(chip->height(), 28);
            QCOMPARE(AppTheme::isDarkAt(label), dark);
        }
    }

    void rolesAreNamedInTheStyleSheet()
    {
        // A role the sheet does not know would draw as a plain widget.
        const QString sheet = AppTheme::lightTheme().styleSheet();
        // Walks the enum by number, so it relies on the roles from Card to DialogBody being
        // contiguous. A role placed outside those two ends is not checked.
        for (int r = int(StyleRole::Card); r <= int(StyleRole::DialogBody); ++r) {
            const QString name = QString::fromLatin1(AppTheme::roleName(StyleRole(r)));
            // The closing quote is part of the search, so a name cannot pass merely by being the
            // start of a longer one.
            QVERIFY2(sheet.contains(QStringLiteral("vorloRole=\"%1\"").arg(name)), qPrintable(name));
            QWidget w;
            AppTheme::setRole(&w, StyleRole(r));
            QCOMPARE(int(AppTheme::roleOf(&w)), r);
        }
        // The sheet never fixes a widget's size or family.
        QVERIFY(!sheet.contains(QStringLiteral("font-family")));
        // Cutting at each closing brace leaves one selector with its declarations per piece, so a
        // failure prints the offending rule. A piece that mentions a sub-control anywhere is
        // skipped whole.
        for (const QString &rule : sheet.split(QLatin1Char('}'))) {
            if (rule.contains(QStringLiteral("::")))
                continue; // sub-controls (a scroll bar's handle) may have sizes
            QVERIFY2(!rule.contains(QStringLiteral("min-height")) && !rule.contains(QStringLiteral("max-height"))
                         && !rule.contains(QStringLiteral("min-width")) && !rule.contains(QStringLiteral("max-width")),
                     qPrintable(rule));
        }
    }

    // The look a widget asks for at each paint: its nearest themed root's, else the last applied.
    void lookIsTheNearestThemedRoots_data()
    {
        QTest::addColumn<QString>("where");
        QTest::addColumn<bool>("dark");
        QTest::newRow("under the outer root") << "outer" << true;
        QTest::newRow("in a subtree themed on its own") << "inner" << false;
        QTest::newRow("moved out of the subtree") << "moved" << true;
        QTest::newRow("under no themed root") << "loose" << false;
        QTest::newRow("after its root went") << "orphan" << false;
    }
    // The outer root is dark and the inner one, applied last, is light. A dark answer can
    // therefore only come from the outer root, not from the last-applied fallback.
    void lookIsTheNearestThemedRoots()
    {
        QFETCH(QString, where);
        QFETCH(bool, dark);
        QWidget outer;
        auto *inner = new QWidget(&outer);
        auto *innerLabel = new QLabel(inner);
        auto *outerLabel = new QLabel(&outer);
        AppTheme::apply(&outer, true);
        AppTheme::apply(inner, false); // the last applied: light
        QWidget loose;
        const QWidget *asked = nullptr;
        std::unique_ptr<QWidget> kept;
        if (where == QLatin1String("outer")) {
            asked = outerLabel;
        } else if (where == QLatin1String("inner")) {
            asked = innerLabel;
        } else if (where == QLatin1String("moved")) {
            // No apply follows the move, so the label turns dark only if its look is found through
            // its current parents when asked.
            innerLabel->setParent(&outer);
            asked = innerLabel;
        } else if (where == QLatin1String("loose")) {
            asked = &loose;
        } else {
            // A dark root gone; a widget made after it often takes its address, and nothing
            // themed it.
            auto *gone = new QWidget;
            AppTheme::apply(gone, true);
            // Makes light the last applied look again. If the new widget then reads as dark, an
            // entry for the deleted root has outlived it.
            AppTheme::apply(inner, false);
            delete gone;
            kept = std::make_unique<QWidget>();
            asked = kept.get();
        }
        QCOMPARE(AppTheme::isDarkAt(asked), dark);
        // Compares addresses: asking by widget and asking by mode must return the same theme
        // object, not just equal ones.
        QCOMPARE(&AppTheme::of(asked), &AppTheme::of(dark));
    }

    void contrastRatio_data()
    {
        QTest::addColumn<QColor>("a");
        QTest::addColumn<QColor>("b");
        QTest::addColumn<double>("ratio");
        // The largest possible ratio: with luminance 1 for white and 0 for black, (1 + 0.05) / (0
        // + 0.05) = 21.
        QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
        QTest::newRow("same colour") << QColor(0x757575) << QColor(0x757575) << 1.0;
        QTest::newRow("order does not matter") << QColor(Qt::white) << QColor(0x9E9E9E) << 2.68;
        QTest::newRow("white on grey 600") << QColor(Qt::white) << QColor(0x757575) << 4.61;
        QTest::newRow("white on blue 500") << QColor(Qt::white) << QColor(0x2196F3) << 3.12;
    }
    void contrastRatio()
    {
        QFETCH(QColor, a);
        QFETCH(QColor, b);
        QFETCH(double, ratio);
        // The expected ratios are rounded to two decimals, which can put them up to 0.005 off, so
        // the tolerance is 0.01.
        QVERIFY2(std::abs(AppTheme::contrastRatio(a, b) - ratio) < 0.01,
                 qPrintable(QString::number(AppTheme::contrastRatio(a, b))));
    }

    // What the app carries is read; anything else is a null image, not a crash or a guess.
    void bundledPng_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QSize>("size"); // empty: a null image
        QTest::newRow("app icon") << ":/assets/icon/app_icon.png" << QSize(256, 256);
        // The expected size is read from the picture itself, so it follows the resource instead of
        // being fixed here.
        QTest::newRow("coin side") << ":/assets/coin/yuan_head.png" << QImage(":/assets/coin/yuan_head.png").size();
        QTest::newRow("missing") << ":/assets/icon/none.png" << QSize();
        QTest::newRow("not a picture") << ":/fonts/DotGothic16-Regular.ttf" << QSize();
        QTest::newRow("a sound") << ":/assets/coin/land.wav" << QSize();
    }
    void bundledPng()
    {
        QFETCH(QString, path);
        QFETCH(QSize, size);
        const QImage image = AppIcons::bundledPng(path);
        // QSize() is -1 by -1 and counts as empty, so those rows demand a null image and the
        // others demand a readable one.
        QCOMPARE(image.isNull(), size.isEmpty());
        if (!size.isEmpty()) {
            QCOMPARE(image.size(), size);
            QCOMPARE(image, QImage(path)); // the same picture as Qt's own guess reads
        }
    }
};

// Supplies a main() that creates the QApplication the widgets need. The moc include after it is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(AppThemeTest)
#include "test_app_theme.moc"
