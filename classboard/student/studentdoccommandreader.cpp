/*
 * Turns the teacher's online document commands into calls on the student's board. receive() passes
 * the raw text to a ClassBoardCommandReader, which finds the handler registered under the
 * command's name in the constructor. Each handler reads its fields and either calls the board or
 * looks the document up there and works on its window or player. Geometry arrives in the sender's
 * measure and is scaled to this screen, with unusable container sizes dropped. The reader keeps a
 * reference to the board, which must outlive it.
 */
#include "classboard/student/studentdoccommandreader.h"

#include "classboard/student/studentclassboard.h"

#include "devices/devicecontroller.h"
#include "documents/media/avdocadapter.h"
#include "documents/media/avplayerbaseview.h"
#include "documents/model/slideadapter.h"
#include "documents/scribble/scribbleroom.h"
#include "documents/scribble/whiteboardpanel.h"
#include "model/classcontroller.h"
#include "model/clientcontext.h"
#include "model/currentcontext.h"
#include "model/user.h"
#include "preview/floatpreviewautoadjustmgr.h"
#include "preview/mainwindowpreviewframe.h"
#include "report/reportcatalogue.h"
#include "store/profile.h"
#include "widgets/mainwindowbase.h"

#include <QFrame>
#include <QJsonArray>
#include <QtDebug>

namespace {

// A member's geometry scaled to this screen, made an int only once it is
// within what a window can take: numbers near 2^31 scaled up by a container
// width of 1 do not fit an int. Sets bounded when the value had to be cut.
int windowValue(double value, int least, bool *bounded)
{
    // The comparison is made on the double, because converting a value outside int's range is
    // undefined. A scaled width of 3e9 becomes QWIDGETSIZE_MAX, and a width of -5 with a least of
    // 0 becomes 0.
    if (value < least || value > QWIDGETSIZE_MAX) {
        *bounded = true;
        return value < least ? least : QWIDGETSIZE_MAX;
    }
    return int(value);
}

QString ownUserId()
{
    return currentContextUserId();
}

bool mainWindowMinimized()
{
    // Without a main window the answer is false, so commands are carried out as usual.
    MainWindowBase *window = MainWindowBase::instance();
    return window && window->isMinimized();
}

// A floating-preview command may carry the actor's microphone state
// ("muteAudio" true or false); anything else leaves the microphone alone.
void applyAudioFlag(const ClassBoardCommand &c)
{
    // The flag is compared as text, so a missing flag is distinct from "false": the former changes
    // nothing, the latter unmutes.
    const QString flag = c.flagText(QStringLiteral("muteAudio"));
    if (flag != QLatin1String("true") && flag != QLatin1String("false"))
        return;
    const bool muted = flag == QLatin1String("true");
    const QString actor = c.text(QStringLiteral("actor"));
    ClassController *controller = ClientContext::instance()->classController();
    DeviceController *devices = controller ? controller->deviceController() : nullptr;
    if (!devices)
        return;
    // The own microphone and another member's go through different calls, so a command about
    // someone else never mutes this student.
    if (actor == ownUserId())
        devices->setAudioMuted(muted, actor);
    else
        devices->setUserAudioMuted(actor, muted);
}

} // namespace

StudentDocCommandReader::StudentDocCommandReader(StudentClassBoard &board)
    : m_board(board)
    , m_reader(ClassBoardCommandReader::OnlineDoc, QStringLiteral("StudentClassBoard::onRecivedOnlineDocCmd"))
{
    using Handler = void (StudentDocCommandReader::*)(const ClassBoardCommand &);
    // The table holds member pointers and no object, so one static copy serves every reader.
    static const struct
    {
        const char *cmd;
        Handler handler;
    } handlers[] = {
        {"openDoc", &StudentDocCommandReader::openDocument},
        {"removeDoc", &StudentDocCommandReader::removeDocument},
        {"gotoDocPage", &StudentDocCommandReader::gotoPage},
        {"scrollPage", &StudentDocCommandReader::scrollPage},
        {"docSendMessage", &StudentDocCommandReader::forwardPageMessage},
        {"activateDoc", &StudentDocCommandReader::activateWindow},
        {"updateDocGeometry", &StudentDocCommandReader::placeWindow},
        {"updateAVDocControl", &StudentDocCommandReader::controlPlayer},
        {"requestAVDocProgress", &StudentDocCommandReader::reportPlayerProgress},
        {"mouseEvent", &StudentDocCommandReader::replayPointer},
        {"changePreviewToFloat", &StudentDocCommandReader::floatPreview},
        {"changeFloatToPreview", &StudentDocCommandReader::unfloatPreview},
        {"floatPreviewGeometryChanged", &StudentDocCommandReader::placeFloatPreview},
        {"floatPreviewLayoutMode", &StudentDocCommandReader::setFloatLayoutMode},
    };
    // Each handler pointer is copied into its lambda, which also captures this. The lambdas live
    // in m_reader, a member, so they go away together with the object they call; a copied or moved
    // reader would still call the old one.
    for (const auto &entry : handlers) {
        m_reader.on(QString::fromLatin1(entry.cmd),
                    [this, handler = entry.handler](const ClassBoardCommand &c) { (this->*handler)(c); });
    }
}

void StudentDocCommandReader::receive(const QString &command, const QString &version)
{
    // The id is set again before each command rather than once, so a change of user is picked up
    // before the command is read.
    m_reader.setOwnUserId(ownUserId());
    m_reader.receive(command, version);
}

void StudentDocCommandReader::openDocument(const ClassBoardCommand &c)
{
    const QString docId = c.text(QStringLiteral("docID"));
    const int type = c.number(QStringLiteral("docType"));
    QStringList backups;
    // Entries that are not strings are skipped; a missing list gives no backups and the document
    // is opened from its main URL alone.
    for (const QJsonValue &value : c.object().value(QStringLiteral("backupUrls")).toArray()) {
        if (value.isString())
            backups << value.toString();
    }
    m_board.onOpenDoc(docId, type, c.text(QStringLiteral("docUrl")), c.text(QStringLiteral("docName")), backups);
    // The document is looked up only after onOpenDoc(), which is what should have created it; the
    // null check covers a failed opening. Audio and video documents do not become the whiteboard's
    // current document.
    SlideAdapter *adapter = m_board.document(docId);
    if (adapter && !adapter->isAVDoc() && m_board.whiteBoardPanel())
        m_board.whiteBoardPanel()->setCurrentDocOnRecvMsg(docId, -1);
    // Receipt is reported whether or not the document could be opened. Document "abc" of type 3 is
    // reported as "docid-abc,3".
    reportChannelMsgRecv(QStringLiteral("opendoc"), docId,
                         QStringLiteral("docid-") + docId + QLatin1Char(',') + QString::number(type));
}

void StudentDocCommandReader::removeDocument(const ClassBoardCommand &c)
{
    m_board.onRemoveDoc(c.text(QStringLiteral("docID")));
}

void StudentDocCommandReader::gotoPage(const ClassBoardCommand &c)
{
    m_board.onGotoDocPage(c.text(QStringLiteral("docID")), c.number(QStringLiteral("pageIndex")),
                          c.number(QStringLiteral("stepIndex")));
}

void StudentDocCommandReader::scrollPage(const ClassBoardCommand &c)
{
    m_board.onScrollPage(c.text(QStringLiteral("docID")), c.number(QStringLiteral("pageIndex")),
                         c.decimal(QStringLiteral("rate")));
}

void StudentDocCommandReader::forwardPageMessage(const ClassBoardCommand &c)
{
    m_board.handleDocSendMessageCommand(c);
}

void StudentDocCommandReader::activateWindow(const ClassBoardCommand &c)
{
    // A minimised main window stays undisturbed: the player's window is not brought forward over
    // whatever the student is using.
    if (mainWindowMinimized())
        return;
    SlideAdapter *adapter = m_board.document(c.text(QStringLiteral("docID")));
    // Only audio and video documents are activated here; for other kinds the command has no
    // effect.
    if (adapter && adapter->isAVDoc() && adapter->view())
        adapter->view()->activateWindow();
}

// Places a document's window where the sender has it. Positions and sizes are relative to the
// sender's container width cw, so they are scaled by the ratio of the two widths and then moved to
// the container's place on this screen.
void StudentDocCommandReader::placeWindow(const ClassBoardCommand &c)
{
    SlideAdapter *adapter = m_board.document(c.text(QStringLiteral("docID")));
    if (!adapter)
        return;
    const int cw = c.number(QStringLiteral("cw"));
    // cw is the divisor of the ratio, so zero or less makes the command unusable and nothing is
    // changed, not even the full-screen state.
    if (cw <= 0) {
        qWarning() << "StudentClassBoard::updateDocGeometry: dropped, container width" << cw;
        return;
    }
    auto *av = qobject_cast<AVDocAdapter *>(adapter);
    const bool fullScreen = c.number(QStringLiteral("fullScreen")) == 1;
    // Full screen is switched before the geometry, so a command that ends it can also place the
    // window; one that starts it stops below and leaves the geometry alone.
    if (av && av->playerView())
        av->playerView()->setFullScreen(fullScreen);
    if (fullScreen || !adapter->view())
        return;
    // With a slider frame of 1200 px and a cw of 800 the ratio is 1.5: an x of 100 becomes 150
    // plus the container's left edge. The same ratio serves for heights, which keeps the
    // proportions.
    const double ratio = double(m_board.sliderFrame() ? m_board.sliderFrame()->width() : 0) / cw;
    QPoint origin;
    if (adapter->container())
        origin = adapter->container()->mapToGlobal(QPoint(0, 0));
    double w = c.number(QStringLiteral("w"));
    double h = c.number(QStringLiteral("h"));
    // A window marked fixed keeps its size in pixels, and only its position is scaled.
    if (c.number(QStringLiteral("fixed")) != 1) {
        w *= ratio;
        h *= ratio;
    }
    bool bounded = false;
    // Positions may be negative, as a window can hang over the left or top edge, while sizes start
    // at 0. All four share one flag, so a command is logged once however many values were cut.
    const int x = windowValue(c.number(QStringLiteral("x")) * ratio + origin.x(), -QWIDGETSIZE_MAX, &bounded);
    const int y = windowValue(c.number(QStringLiteral("y")) * ratio + origin.y(), -QWIDGETSIZE_MAX, &bounded);
    const int width = windowValue(w, 0, &bounded);
    const int height = windowValue(h, 0, &bounded);
    if (bounded) {
        // The values are logged as received, before scaling, so the log shows what the sender
        // sent.
        qWarning() << "StudentClassBoard::updateDocGeometry: bounded, x" << c.number(QStringLiteral("x")) << "y"
                   << c.number(QStringLiteral("y")) << "w" << c.number(QStringLiteral("w")) << "h"
                   << c.number(QStringLiteral("h")) << "cw" << cw;
    }
    adapter->view()->setGeometry(x, y, width, height);
}

void StudentDocCommandReader::controlPlayer(const ClassBoardCommand &c)
{
    auto *av = qobject_cast<AVDocAdapter *>(m_board.document(c.text(QStringLiteral("docID"))));
    // A play state of 0, which a missing field may also give, leaves the player alone. State 1
    // plays and any other value passes false, both with the position sent.
    const int state = c.number(QStringLiteral("playState"));
    if (!av || state == 0 || !av->playerView())
        return;
    av->playerView()->play(state == 1, c.number(QStringLiteral("position")));
}

void StudentDocCommandReader::reportPlayerProgress(const ClassBoardCommand &c)
{
    auto *av = qobject_cast<AVDocAdapter *>(m_board.document(c.text(QStringLiteral("docID"))));
    // The progress goes back to the member who asked; without a sender there is nobody to answer.
    const QString from = c.text(QStringLiteral("from"));
    if (av && !from.isEmpty())
        av->feedbackPlayProgress(from);
}

void StudentDocCommandReader::replayPointer(const ClassBoardCommand &c)
{
    // The pointer's position is passed on unscaled together with the sender's w and h, to which it
    // relates.
    m_board.onLineDocumentMouseEvent(c.number(QStringLiteral("type")), c.number(QStringLiteral("x")),
                                     c.number(QStringLiteral("y")), c.number(QStringLiteral("w")),
                                     c.number(QStringLiteral("h")), c.text(QStringLiteral("uid")),
                                     c.text(QStringLiteral("name")), false);
}

void StudentDocCommandReader::floatPreview(const ClassBoardCommand &c)
{
    // The preview is moved first and the microphone flag applied afterwards; unfloatPreview()
    // keeps the same order.
    m_board.onReceivedChangePreviewToFloat(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")));
    applyAudioFlag(c);
}

void StudentDocCommandReader::unfloatPreview(const ClassBoardCommand &c)
{
    m_board.onReceivedChangeFloatToPreview(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")));
    applyAudioFlag(c);
}

void StudentDocCommandReader::placeFloatPreview(const ClassBoardCommand &c)
{
    const int cw = c.number(QStringLiteral("cw"));
    const int ch = c.number(QStringLiteral("ch"));
    const int w = c.number(QStringLiteral("w"));
    // cw and ch are divisors below, and the height is derived from w, so any of them at zero or
    // less makes the command useless.
    if (cw <= 0 || ch <= 0 || w <= 0) {
        qWarning() << "StudentClassBoard::floatPreviewGeometryChanged: dropped, cw" << cw << "ch" << ch << "w" << w;
        return;
    }
    QSize reference = m_board.sliderFrame() ? m_board.sliderFrame()->size() : QSize();
    QFrame *largeClassFrame = m_board.largeClassVideoFrame();
    // In mode 3 the previews are placed over the left three quarters of the large class's video: a
    // frame of 1000 by 600 gives a reference of 750 by 600.
    if (ClientContext::instance()->classMode() == 3 && largeClassFrame)
        reference = QSize(int(0.75 * largeClassFrame->width()), largeClassFrame->height());
    // 64-bit products: a member's coordinates must not overflow the scale.
    const int left = int(qint64(reference.width()) * c.number(QStringLiteral("x")) / cw);
    const int top = int(qint64(reference.height()) * c.number(QStringLiteral("y")) / ch);
    // With a reference width of 1200, a cw of 800 and a w of 200, the preview becomes 300 px wide.
    const int width = int(qint64(reference.width()) * w / cw);
    const bool wide =
        Profile::instance() && Profile::instance()->stringValue(QStringLiteral("ui.preview.aspectRatio"),
                                                                QStringLiteral("4:3")) == QLatin1String("16:9");
    // The height follows from the width and the configured ratio, not from the sender's height:
    // 320 px wide gives 240 at 4:3, the default, and 180 at 16:9.
    const int height = wide ? int(width * 9 / 16) : int(width * 0.75);
    // While automatic layout is on, the manager arranges the previews, and a single position from
    // the teacher would work against it.
    if (FloatPreviewAutoAdjustMgr::instance() && FloatPreviewAutoAdjustMgr::instance()->isAutoAdjustOn())
        return;
    m_board.onReceivedFloatPreviewGeometryChanged(c.text(QStringLiteral("actor")), c.number(QStringLiteral("st")),
                                                  QRect(left, top, width, height));
}

void StudentDocCommandReader::setFloatLayoutMode(const ClassBoardCommand &c)
{
    FloatPreviewAutoAdjustMgr *manager = FloatPreviewAutoAdjustMgr::instance();
    if (!manager)
        return;
    const bool automatic = c.number(QStringLiteral("mode")) == 1;
    // The flag is set before the seats are reset, so the manager is already in automatic mode when
    // it receives them. Any mode but 1 just clears the flag and leaves the previews where they
    // are.
    manager->setAutoAdjustFlag(automatic);
    if (automatic)
        manager->resetFloatSeatsInfo(c.text(QStringLiteral("seats")), true);
}
