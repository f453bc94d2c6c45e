#include "widgets/uiresourcemanager.h"

#include <QDirIterator>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSet>
#include <QTest>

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
