#include "drawnpicture.h"

#include "widgets/uiresourcemanager.h"

#include <QDataStream>
#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

#include <functional>

namespace {

// The string literals of a C++ source, adjacent ones joined as the compiler
// joins them ("…url(:/" "icon/images/a.png)" is one name); comments and
// character literals are skipped, raw strings kept as written.
QStringList joinedLiterals(const QString &source)
{
    QStringList literals;
    QString current;
    bool open = false; // a literal ended and only blanks or comments followed
    const int n = source.size();
    int i = 0;
    auto close = [&] {
        if (open) {
            literals << current;
            current.clear();
            open = false;
        }
    };
    while (i < n) {
        const QChar c = source.at(i);
        if (source.midRef(i, 2) == QLatin1String("//")) {
            const int end = source.indexOf(QLatin1Char('\n'), i);
            i = end < 0 ? n : end;
        } else if (source.midRef(i, 2) == QLatin1String("/*")) {
            const int end = source.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (c == QLatin1Char('R') && source.midRef(i + 1, 1) == QLatin1String("\"")
                   && (i == 0 || !(source.at(i - 1).isLetterOrNumber() || source.at(i - 1) == QLatin1Char('_')))) {
            const int paren = source.indexOf(QLatin1Char('('), i + 2);
            if (paren < 0) {
                break;
            }
            const QString terminator = QLatin1Char(')') + source.mid(i + 2, paren - i - 2) + QLatin1Char('"');
            const int end = source.indexOf(terminator, paren + 1);
            if (end < 0) {
                break;
            }
            current += source.mid(paren + 1, end - paren - 1);
            open = true;
            i = end + terminator.size();
        } else if (c == QLatin1Char('"')) {
            ++i;
            while (i < n && source.at(i) != QLatin1Char('"') && source.at(i) != QLatin1Char('\n')) {
                if (source.at(i) == QLatin1Char('\\') && i + 1 < n) {
                    ++i;
                }
                current += source.at(i);
                ++i;
            }
            ++i;
            open = true;
        } else if (c == QLatin1Char('\'')) {
            ++i;
            while (i < n && source.at(i) != QLatin1Char('\'') && source.at(i) != QLatin1Char('\n')) {
                i += source.at(i) == QLatin1Char('\\') ? 2 : 1;
            }
            ++i;
            close();
        } else {
            if (!c.isSpace()) {
                close();
            }
            ++i;
        }
    }
    close();
    return literals;
}

// The complete picture names in a text: a name followed by an argument
// placeholder, or cut at a folder or at a trailing "_", is finished at run
// time and is not a name of its own.
QStringList pictureNames(const QString &text)
{
    static const QRegularExpression name(QStringLiteral(R"(:/(?:bkg|icon|gif)/[\w./-]*)"));
    QStringList names;
    auto matches = name.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        const QString path = match.captured();
        const bool placeholder = text.midRef(match.capturedEnd(), 1) == QLatin1String("%");
        const bool cut = match.capturedEnd() == text.size() && path.endsWith(QLatin1Char('_'));
        if (!placeholder && !cut && !path.endsWith(QLatin1Char('/'))) {
            names << path;
        }
    }
    return names;
}

// The distinct colours (alpha included) of the picture inside the circle
// inscribed in it: a plain disc has one or two, an icon with a mark drawn
// over it many, its edges blended.
int coloursInsideCircle(const QImage &picture)
{
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    const double cx = image.width() / 2.0;
    const double cy = image.height() / 2.0;
    const double r = qMin(cx, cy);
    QSet<QRgb> colours;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double dx = x + 0.5 - cx;
            const double dy = y + 0.5 - cy;
            if (dx * dx + dy * dy <= r * r) {
                colours.insert(image.pixel(x, y));
            }
        }
    }
    return colours.size();
}

// A picture that is nothing but one colour filling a plain patch: a disc, an
// ellipse, a box or a pill (each row and each column of its shape one run,
// centred in the shape's bounds), or nothing at all. Such a picture shows no
// more than its colour; a mark drawn in one colour (a triangle, a cross, a
// pen) has a shape that is none of these. A nine-patch's one-pixel border of
// markers is not part of the picture. Returns what the patch is, or an empty
// text when the picture shows more.
QString plainPatch(const QImage &picture, bool ninePatch)
{
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (ninePatch && image.width() > 2 && image.height() > 2) {
        image = image.copy(1, 1, image.width() - 2, image.height() - 2);
    }
    const int w = image.width();
    const int h = image.height();
    int strongest = 0;
    int low[3] = {255, 255, 255};
    int high[3] = {0, 0, 0};
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const QRgb pixel = image.pixel(x, y);
            strongest = qMax(strongest, qAlpha(pixel));
            if (qAlpha(pixel) >= 16) {
                const int channels[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
                for (int c = 0; c < 3; ++c) {
                    low[c] = qMin(low[c], channels[c]);
                    high[c] = qMax(high[c], channels[c]);
                }
            }
        }
    }
    if (strongest < 16) {
        return QStringLiteral("blank");
    }
    // A few levels of difference are a compression's noise, not a second colour.
    for (int c = 0; c < 3; ++c) {
        if (high[c] - low[c] > 8) {
            return QString();
        }
    }
    // The shape: what is at least half as opaque as the most opaque pixel, so
    // that a translucent picture has one too and blended edges do not count.
    const int threshold = qMax(16, strongest / 2);
    const auto inShape = [&](int x, int y) { return qAlpha(image.pixel(x, y)) >= threshold; };
    QRect bounds;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (inShape(x, y)) {
                bounds |= QRect(x, y, 1, 1);
            }
        }
    }
    // One run per line, with as much room before it as after it (a pixel either way).
    const auto plainLine = [&](int length, const std::function<bool(int)> &at) {
        int runs = 0;
        int first = -1;
        int last = -1;
        for (int i = 0; i < length; ++i) {
            if (at(i)) {
                if (i == 0 || !at(i - 1)) {
                    ++runs;
                }
                first = first < 0 ? i : first;
                last = i;
            }
        }
        return runs == 0 || (runs == 1 && qAbs(first - (length - 1 - last)) <= 1);
    };
    for (int y = bounds.top(); y <= bounds.bottom(); ++y) {
        if (!plainLine(bounds.width(), [&](int i) { return inShape(bounds.left() + i, y); })) {
            return QString();
        }
    }
    for (int x = bounds.left(); x <= bounds.right(); ++x) {
        if (!plainLine(bounds.height(), [&](int i) { return inShape(x, bounds.top() + i); })) {
            return QString();
        }
    }
    return QStringLiteral("one colour in a plain %1 x %2 patch").arg(bounds.width()).arg(bounds.height());
}

// The frames of a picture the client shows: each frame of an animation, the
// PNG frames of the client's own ".pnga" animations (big-endian: a mark, the
// interval, the count, then each frame's length and bytes).
QList<QImage> framesOf(const QString &path)
{
    QList<QImage> frames;
    if (path.endsWith(QLatin1String(".pnga"))) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            return frames;
        }
        QDataStream in(&file);
        qint32 mark = 0;
        qint32 interval = 0;
        qint32 count = 0;
        in >> mark >> interval >> count;
        for (int i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
            quint32 length = 0;
            in >> length;
            frames << QImage::fromData(file.read(length), "PNG");
        }
        return frames;
    }
    QImageReader reader(path);
    QImage frame;
    while (reader.read(&frame)) {
        frames << frame;
    }
    return frames;
}

} // namespace

class TestResourceImages : public QObject
{
    Q_OBJECT

private slots:
    // The resource files load with the client's library; the UI tables' owner
    // registers its own.
    void initTestCase() { UiResourceManager::instance(); }

    void namesFromSources_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QStringList>("names");
        QTest::newRow("split across literals")
            << QStringLiteral("s(\"a{background-image:url(:/icon/images/\"\n  \"chat_btn.png);}\");")
            << QStringList{QStringLiteral(":/icon/images/chat_btn.png")};
        QTest::newRow("literals apart are apart")
            << QStringLiteral("f(\":/icon/images/\", x, \"a.png\"); g(\":/bkg/images/b\");")
            << QStringList{QStringLiteral(":/bkg/images/b")};
        QTest::newRow("placeholders and run-time endings")
            << QStringLiteral("a(\":/icon/images/doc_%1.png\"); b(\":/icon/images/net_\" + grade);")
            << QStringList();
        QTest::newRow("comments, characters and raw strings")
            << QStringLiteral("// \":/icon/images/old.png\"\nchar q = '\"'; /* \":/gif/x\" */ "
                              "s(R\"(url(':/gif/images/w.gif'))\");")
            << QStringList{QStringLiteral(":/gif/images/w.gif")};
    }

    void namesFromSources()
    {
        QFETCH(QString, source);
        QFETCH(QStringList, names);
        QStringList found;
        for (const QString &literal : joinedLiterals(source)) {
            found << pictureNames(literal);
        }
        QCOMPARE(found, names);
    }

    // Every picture the client's sources and style sheets name is in a
    // compiled resource file, so no button or background shows up empty.
    void everyNamedPictureLoads()
    {
        QMap<QString, QString> users; // name -> the first file that names it
        // The client's folders; the tests' own strings and the build's copies are not the client's.
        const QDir root(QStringLiteral(LUMORA_SOURCE_DIR));
        for (const QString &folder : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
            if (folder == QLatin1String("tests") || folder.startsWith(QLatin1String("build"))) {
                continue;
            }
            QDirIterator it(root.filePath(folder), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.qss")},
                            QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString path = it.next();
                QFile file(path);
                QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(path));
                const QString text = QString::fromUtf8(file.readAll());
                const QStringList texts = path.endsWith(QLatin1String(".qss")) ? QStringList{text} : joinedLiterals(text);
                for (const QString &literal : texts) {
                    for (const QString &name : pictureNames(literal)) {
                        if (!users.contains(name)) {
                            users.insert(name, root.relativeFilePath(path));
                        }
                    }
                }
            }
        }
        // The walk sees names split across literals and names in style sheets.
        QVERIFY(users.contains(QStringLiteral(":/icon/images/student_chat_btn_hover.png")));
        QVERIFY(users.contains(QStringLiteral(":/bkg/images/pop_nav_next.png")));

        QStringList missing;
        for (auto name = users.cbegin(); name != users.cend(); ++name) {
            bool loads;
            if (name.key().endsWith(QLatin1String(".pnga"))) {
                // The client's own frame animations: a container of PNG frames.
                QFile file(name.key());
                loads = file.open(QIODevice::ReadOnly) && file.size() > 12;
            } else {
                loads = !QImage(name.key()).isNull();
            }
            if (!loads) {
                missing << name.key() + QStringLiteral(" (") + name.value() + QLatin1Char(')');
            }
        }
        // QtTest cuts a long failure message, so each name has its own line.
        for (const QString &line : qAsConst(missing)) {
            qWarning().noquote() << "does not load:" << line;
        }
        QVERIFY2(missing.isEmpty(), qPrintable(QString::number(missing.size()) + QStringLiteral(" named pictures do not load")));
    }

    // The test's own measure: a picture of one colour in a plain patch is
    // found, a drawn picture is not, however few its colours.
    void plainPatchesAreFound_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("ninePatch");
        QTest::addColumn<bool>("plain");
        const auto draw = [](QSize size, const std::function<void(QPainter &)> &paint) {
            QImage image(size, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(QColor(0xf0, 0xbe, 0x3c));
            paint(painter);
            return image;
        };
        QTest::newRow("a disc") << draw({26, 26}, [](QPainter &p) { p.drawEllipse(QRectF(1, 1, 24, 24)); }) << false
                                << true;
        QTest::newRow("a disc off centre")
            << draw({26, 26}, [](QPainter &p) { p.drawEllipse(QRectF(0, 4, 18, 18)); }) << false << true;
        QTest::newRow("a square") << draw({35, 20}, [](QPainter &p) { p.drawRect(0, 0, 35, 20); }) << false << true;
        QTest::newRow("nothing") << draw({26, 26}, [](QPainter &) {}) << false << true;
        QTest::newRow("a disc with a mark") << draw({26, 26}, [](QPainter &p) {
            p.drawEllipse(QRectF(1, 1, 24, 24));
            p.setBrush(Qt::white);
            p.drawRect(9, 9, 8, 8);
        }) << false << false;
        QTest::newRow("a mark in one colour") << draw({24, 24}, [](QPainter &p) {
            p.drawPolygon(QPolygonF({QPointF(6, 4), QPointF(20, 12), QPointF(6, 20)}));
        }) << false << false;
        QTest::newRow("a gradient") << draw({64, 64}, [](QPainter &p) {
            QLinearGradient shade(0, 0, 0, 64);
            shade.setColorAt(0, QColor(236, 240, 243));
            shade.setColorAt(1, QColor(200, 206, 212));
            p.fillRect(0, 0, 64, 64, shade);
        }) << false << false;
        QImage ninePatch = draw({26, 26}, [](QPainter &p) { p.drawRoundedRect(QRectF(1, 1, 24, 24), 6, 6); });
        for (int i = 8; i < 18; ++i) {
            ninePatch.setPixel(i, 0, qRgb(0, 0, 0));
            ninePatch.setPixel(0, i, qRgb(0, 0, 0));
        }
        QTest::newRow("a nine-patch's plain fill") << ninePatch << true << true;
    }

    void plainPatchesAreFound()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, ninePatch);
        QFETCH(bool, plain);
        QCOMPARE(!plainPatch(picture, ninePatch).isEmpty(), plain);
    }

    // Every picture the client ships shows what it stands for: none is a
    // placeholder of one colour in a plain disc or box, or empty. The
    // exceptions are pictures whose whole purpose is such a patch.
    void noShippedPictureIsOneFlatColour()
    {
        const QSet<QString> plainByPurpose{
            // Backgrounds: a frame's, a button's or a pop-up's ground, with
            // the text or the buttons laid over it.
            QStringLiteral(":/icon/images/icon_bg_rect_hover.png"),       // the whiteboard tools' hover and
            QStringLiteral(":/icon/images/icon_bg_rect_press.png"),       // pressed ground
            QStringLiteral(":/bkg/images/bg_scribbleframe_pop.9.png"),    // the tools' pop-ups
            QStringLiteral(":/bkg/images/controlbar_background.9.png"),   // the floating control bar's column
            QStringLiteral(":/bkg/images/bg_large_class_whiteboard.png"), // the large class's whiteboard masks,
            QStringLiteral(":/bkg/images/bg_large_class_lianmain_whiteboard.png"), // under their title
            QStringLiteral(":/bkg/qy_images/bg_qy_hint_frame.png"), // the audio window's hint, under its text
            QStringLiteral(":/bkg/qy_images/bg_audio_action.png"),  // and its button's, under the button's text
            QStringLiteral(":/bkg/qy_images/bg_audio_action_hover.png"),
            QStringLiteral(":/bkg/qy_images/bg_video_action"), // the video window's hint button
            QStringLiteral(":/bkg/qy_images/bg_video_action_hover"),
            QStringLiteral(":/bkg/qy_images/bg_qy_video_header_bar"), // the video window's bar shades
            QStringLiteral(":/bkg/qy_images/bg_qy_video_footer_bar"),
            QStringLiteral(":/bkg/images/classend_tips_bg.9.png"),          // the class-end tip, under its text
            QStringLiteral(":/bkg/images/bk_im_bar_shadow.png"),            // the chat title bar's shadow
            QStringLiteral(":/bkg/images/large_class_chat_background.png"), // the large class's chat and members
            QStringLiteral(":/bkg/images/largeclass_background_720P.jpg"),  // the large class's mixed video
            // Marks that are one plain shape by what they mean.
            QStringLiteral(":/icon/images/red_dot.png"),                    // something new on the members' tab
            QStringLiteral(":/icon/images/icon_recording_dot.png"),         // recording
            QStringLiteral(":/icon/images/online_document_user_cusor.png"), // another member's text caret
            QStringLiteral(":/icon/images/icon_minimize_black.png"),        // minimise: a bar
            QStringLiteral(":/icon/images/icon_qy_minimize.png"),
            QStringLiteral(":/icon/images/icon_qy_minimize_hover.png"),
            QStringLiteral(":/icon/qy_images/icon_qy_audio_minimize"),
            QStringLiteral(":/icon/qy_images/icon_qy_audio_minimize_hover"),
            QStringLiteral(":/icon/qy_images/icon_qy_video_minimize"),
            QStringLiteral(":/icon/qy_images/icon_qy_video_minimize_hover"),
        };
        QStringList plain;
        int pictures = 0;
        QSet<QString> seen;
        QDirIterator it(QStringLiteral(":/"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Qt's and QtWebKit's own resources are not the client's.
            const QString root = path.section(QLatin1Char('/'), 1, 1);
            if (root == QLatin1String("qt-project.org") || root == QLatin1String("qgradient") ||
                root == QLatin1String("qpdf") || root == QLatin1String("webkit")) {
                continue;
            }
            // Names without a suffix are pictures too: Qt reads what the data is.
            if (!path.endsWith(QLatin1String(".pnga")) && QImageReader::imageFormat(path).isEmpty()) {
                continue;
            }
            ++pictures;
            const QList<QImage> frames = framesOf(path);
            QVERIFY2(!frames.isEmpty(), qPrintable(path));
            QString patch;
            for (const QImage &frame : frames) {
                patch = plainPatch(frame, path.endsWith(QLatin1String(".9.png")));
                if (patch.isEmpty()) {
                    break;
                }
            }
            seen << path;
            if (!patch.isEmpty() && !plainByPurpose.contains(path)) {
                plain << path + QStringLiteral(": ") + patch;
            }
        }
        // The walk sees the tiles' pictures and the animations.
        QVERIFY(seen.contains(QStringLiteral(":/icon/images/icon_handsup_video.png")));
        QVERIFY(seen.contains(QStringLiteral(":/gif/images/loading.gif")));
        QVERIFY(seen.contains(QStringLiteral(":/gif/images/class_reward.pnga")));
        // An exception that no longer exists would hide a new picture under its name.
        for (const QString &path : plainByPurpose) {
            QVERIFY2(seen.contains(path), qPrintable(path + QStringLiteral(" is not shipped")));
        }
        for (const QString &line : qAsConst(plain)) {
            qWarning().noquote() << "one flat colour:" << line;
        }
        QVERIFY2(plain.isEmpty(),
                 qPrintable(
                     QStringLiteral("%1 of %2 shipped pictures are one flat colour").arg(plain.size()).arg(pictures)));
    }

    // Buttons whose picture is a small drawing (the chat's snapshot button: a
    // camera) show it in each state: more than one colour and something
    // drawn in the middle, where a placeholder ring has one colour around a
    // hole and a disc one colour throughout.
    void picturesShowADrawing_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<bool>("drawn");
        const auto draw = [](const std::function<void(QPainter &)> &paint) {
            QImage image(20, 20, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            paint(painter);
            return image;
        };
        // The measure's own cases.
        QTest::newRow("a ring") << draw([](QPainter &p) {
            p.setPen(QPen(QColor(0xb4, 0xb4, 0xb4), 3));
            p.drawEllipse(QRectF(2.5, 2.5, 15, 15));
        }) << false;
        QTest::newRow("a disc") << draw([](QPainter &p) {
            p.setBrush(QColor(0xb4, 0xb4, 0xb4));
            p.drawEllipse(QRectF(1, 1, 18, 18));
        }) << false;
        QTest::newRow("a ring of two colours") << draw([](QPainter &p) {
            p.setPen(QPen(QColor(0xb4, 0xb4, 0xb4), 6));
            p.drawEllipse(QRectF(3, 3, 14, 14));
            p.setPen(QPen(QColor(0x4a, 0x55, 0x60), 3));
            p.drawEllipse(QRectF(3, 3, 14, 14));
        }) << false;
        QTest::newRow("a disc with a dot") << draw([](QPainter &p) {
            p.setBrush(QColor(0xb4, 0xb4, 0xb4));
            p.drawEllipse(QRectF(1, 1, 18, 18));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(7, 7, 6, 6));
        }) << true;
        QTest::newRow("a box with a framed dot") << draw([](QPainter &p) {
            p.fillRect(1, 4, 18, 12, QColor(0x8c, 0x96, 0xa0));
            p.setBrush(Qt::white);
            p.drawEllipse(QRectF(5, 4.5, 10, 10));
            p.setBrush(QColor(0x4a, 0x55, 0x60));
            p.drawEllipse(QRectF(7, 6.5, 6, 6));
        }) << true;
        for (const char *name : {":/icon/images/icon_snapshot_btn_bg.png", ":/icon/images/icon_snapshot_btn_hover.png",
                                 ":/icon/images/icon_snapshot_btn_pressed.png"}) {
            const QImage picture{QLatin1String(name)};
            QVERIFY2(!picture.isNull(), name);
            QTest::newRow(name) << picture << true;
        }
    }

    void picturesShowADrawing()
    {
        QFETCH(QImage, picture);
        QFETCH(bool, drawn);
        const int colours = drawnpicture::solidColours(picture, picture.rect());
        const bool middle = drawnpicture::drawnInTheMiddle(picture, picture.rect());
        QCOMPARE(colours >= 2 && middle, drawn);
    }

    // The buttons of the control bar, the class header's action bar and the
    // tiles show what they do (a microphone, a camera, a pen, a speech
    // bubble, a toolbox...) in each state the code names, not a plain disc
    // whose meaning only the tooltip tells.
    void buttonIconsShowAMark_data()
    {
        QTest::addColumn<QString>("name");
        const QStringList names{
            // The control bar: mute all, authorise all, new whiteboard, chat, toolbox, and the rest of its column.
            QStringLiteral(":/icon/images/icon_qy_all_audio_unmuted.png"),
            QStringLiteral(":/icon/images/icon_qy_all_audio_muted.png"),
            QStringLiteral(":/icon/images/icon_qy_all_unauthorized.png"),
            QStringLiteral(":/icon/images/icon_qy_all_authorized.png"),
            QStringLiteral(":/icon/images/icon_qy_new_whiteboard.png"),
            QStringLiteral(":/icon/images/icon_qy_chat.png"),
            QStringLiteral(":/icon/images/toolsetsubbtn/toolset_btn.png"),
            QStringLiteral(":/icon/images/icon_qy_cloudbox.png"),
            QStringLiteral(":/icon/images/icon_qy_coursewaremgr.png"),
            QStringLiteral(":/icon/images/icon_reward_all.png"),
            // The class header's action bar, plain and hovered.
            QStringLiteral(":/icon/images/icon_network_unknown"),
            QStringLiteral(":/icon/images/icon_network_unknown_hover"),
            QStringLiteral(":/icon/images/icon_network_excellent"),
            QStringLiteral(":/icon/images/icon_network_bad_hover"),
            QStringLiteral(":/icon/images/icon_rejoin_stream_channel"),
            QStringLiteral(":/icon/images/icon_rejoin_stream_channel_hover"),
            QStringLiteral(":/icon/images/icon_qy_volume"),
            QStringLiteral(":/icon/images/icon_qy_volume_hover"),
            QStringLiteral(":/icon/images/icon_qy_volume_slience"),
            QStringLiteral(":/icon/images/icon_qy_volume_slience_hover"),
            QStringLiteral(":/icon/images/icon_qy_check_devices"),
            QStringLiteral(":/icon/images/icon_qy_check_devices_hover"),
            // A tile's authorise, camera and microphone buttons, on and off.
            QStringLiteral(":/icon/images/preview/bar_authorize.png"),
            QStringLiteral(":/icon/images/preview/bar_authorize_hover.png"),
            QStringLiteral(":/icon/images/preview/bar_camera_open.png"),
            QStringLiteral(":/icon/images/preview/bar_camera_close.png"),
            QStringLiteral(":/icon/images/preview/bar_mic_open.png"),
            QStringLiteral(":/icon/images/preview/bar_mic_close.png"),
            QStringLiteral(":/icon/images/icon_enter_board"),
            QStringLiteral(":/icon/images/icon_leave_board"),
        };
        for (const QString &name : names) {
            QTest::newRow(qPrintable(name)) << name;
        }
    }

    void buttonIconsShowAMark()
    {
        QFETCH(QString, name);
        const QImage picture(name);
        QVERIFY2(!picture.isNull(), qPrintable(name));
        const int colours = coloursInsideCircle(picture);
        QVERIFY2(colours >= 6, qPrintable(QStringLiteral("%1 colours").arg(colours)));
    }
};

QTEST_GUILESS_MAIN(TestResourceImages)

#include "tst_resourceimages.moc"
