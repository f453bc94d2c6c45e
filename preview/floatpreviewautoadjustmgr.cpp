/*
 * Lays a set of floating preview windows out on the cells of a grid over the slider frame. Seat
 * entries keep their order, and a change to them can lead to autoAdjust(), which picks the cell
 * table for the number of present entries and hands its cells out in list order. The tables are
 * computed ahead from the last size read, so updateSeatPositions() has to run again when the frame
 * changes size. Mode 1 puts a window on its whole cell, mode 2 on a smaller rectangle centred
 * there, and neither moves anything while the switch is off.
 */
#include "floatpreviewautoadjustmgr.h"

#include "model/usermanager.h"
#include "preview/classroomlinks.h"
#include "preview/floatpreviewframe.h"
#include "preview/floatwindowpreviewframe.h"
#include "preview/videoholder.h"

#include <QWidget>

#include <algorithm>
#include <QtDebug>

namespace {

// A grid filled column by column: cell (i, j) has index i * rows + j.
QList<QRect> grid(int columns, int rows, int cellWidth, int cellHeight, int columnStep, int rowStep)
{
    QList<QRect> cells;
    for (int i = 0; i < columns; ++i) {
        for (int j = 0; j < rows; ++j) {
            cells.append(QRect(i * columnStep, j * rowStep, cellWidth, cellHeight));
        }
    }
    return cells;
}

QString rectText(const QRect &rect)
{
    return QStringLiteral("(%1,%2,%3,%4)").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

} // namespace

FloatPreviewAutoAdjustMgr *FloatPreviewAutoAdjustMgr::instance()
{
    // Never destroyed: previews may still ask while the program ends.
    static FloatPreviewAutoAdjustMgr *const mgr = new FloatPreviewAutoAdjustMgr;
    return mgr;
}

FloatPreviewAutoAdjustMgr::FloatPreviewAutoAdjustMgr()
{
    // The slider frame may not exist this early; the size then stays 0 x 0 until a later call
    // reads it.
    if (QWidget *slider = classroomlinks::sliderFrame()) {
        readSliderSize(slider);
    }
    // Only 1 to 6 windows get cells here; for 7 or more, autoAdjust() finds no table and moves
    // nothing until updateSeatPositions() has run.
    buildTables(6);
}

void FloatPreviewAutoAdjustMgr::updateSeatPositions()
{
    if (QWidget *slider = getSliderFrame()) {
        readSliderSize(slider);
    }
    buildTables(16);
}

void FloatPreviewAutoAdjustMgr::setAutoAdjustFlag(bool on)
{
    m_autoAdjust = on;
}

void FloatPreviewAutoAdjustMgr::setIsAutoAdjustOn(bool on)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::setIsAutoAdjustOn.m_isAutoAdjustOn:" << m_autoAdjust;
    QWidget *slider = getSliderFrame();
    if (!slider) {
        // Nothing to arrange yet, but the switch is kept, so that the layout
        // buttons and the windows agree once the board is there.
        m_autoAdjust = on;
        return;
    }
    readSliderSize(slider);
    if (on) {
        m_autoAdjust = true;
        if (!m_seats.isEmpty()) {
            adjustFloatSeatPos(1);
        }
    } else {
        // The flag goes down last: autoAdjust() returns at once when it is off, so clearing it
        // first would leave the windows on their full cells.
        if (!m_seats.isEmpty()) {
            adjustFloatSeatPos(2);
        }
        m_autoAdjust = false;
    }
}

void FloatPreviewAutoAdjustMgr::adjustFloatSeatPos(int mode)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::adjustFloatSeatPos. m_isAutoAdjustOn:" << m_autoAdjust;
    if (!m_seats.isEmpty()) {
        autoAdjust(mode);
    }
}

void FloatPreviewAutoAdjustMgr::addFloatSeatInfo(const QString &id, bool present, FloatPreviewFrame *window, bool adjust)
{
    qInfo().noquote().nospace() << "FloatPreviewAutoAdjustMgr::addFloatSeatInfo. before add. length:" << m_seats.size()
                                << "  id:" << id << "   isHere:" << present << "   needAdjust:" << adjust;
    bool found = false;
    // A known id keeps its place in the order. There is no break, because resetFloatSeatsInfo()
    // can list an id twice.
    for (FloatSeatInfo &seat : m_seats) {
        if (seat.id == id) {
            seat.window = window;
            seat.present = present;
            found = true;
        }
    }
    if (!found) {
        m_seats.append(FloatSeatInfo{id, window, present});
    }
    if (adjust && m_autoAdjust) {
        autoAdjust(1);
    }
}

// ~FloatPreviewFrame() calls this while the QPointer in the entry still yields the window, so the
// match works. A null argument would match every entry whose window is gone.
void FloatPreviewAutoAdjustMgr::removeFloatSeatInfo(FloatPreviewFrame *window)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::removeFloatSeatInfo byFloatFrame, length:" << m_seats.size();
    const int before = m_seats.size();
    m_seats.erase(std::remove_if(m_seats.begin(), m_seats.end(),
                                 [window](const FloatSeatInfo &seat) { return seat.window.data() == window; }),
                  m_seats.end());
    if (m_seats.size() != before) {
        qInfo().noquote() << "--remove floatFrame from floatSeats";
        adjustFloatSeatPos(1);
    }
}

void FloatPreviewAutoAdjustMgr::removeFloatSeatInfo(const QString &id)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::removeFloatSeatInfo. before remove. length:" << m_seats.size()
                      << " id to be removed:" << id;
    // Backwards, so that removeAt() does not shift an entry that is still to be visited.
    for (int i = m_seats.size() - 1; i >= 0; --i) {
        if (m_seats.at(i).id == id) {
            m_seats.removeAt(i);
            qInfo().noquote() << "FloatPreviewAutoAdjustMgr::removeFloatSeatInfoview. "
                              << " id is removed:" << id;
        }
    }
    adjustFloatSeatPos(1);
}

void FloatPreviewAutoAdjustMgr::resetFloatSeatsInfo(const QString &ids, bool adjust)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::resetFloatSeatsInfo. seatsIDs:" << ids;
    const QStringList parts = ids.split(QLatin1Char(';'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    // Built aside because the lookups below still read the old list; an entry whose id is not in
    // the text is dropped by the assignment.
    QList<FloatSeatInfo> seats;
    for (const QString &id : parts) {
        auto known = std::find_if(m_seats.cbegin(), m_seats.cend(), [&id](const FloatSeatInfo &seat) { return seat.id == id; });
        if (known != m_seats.cend()) {
            seats.append(*known);
        } else {
            qInfo().noquote() << "FloatPreviewAutoAdjustMgr::resetFloatSeatsInfo. id:" << id << " not in the list.";
            // An unknown id holds its place in the order without a window until addFloatSeatInfo()
            // fills it in; not being present, it takes no cell.
            seats.append(FloatSeatInfo{id, nullptr, false});
        }
    }
    m_seats = seats;
    if (adjust) {
        adjustFloatSeatPos(1);
    }
}

void FloatPreviewAutoAdjustMgr::reset()
{
    m_seats.clear();
}

int FloatPreviewAutoAdjustMgr::presentCount() const
{
    int count = 0;
    for (const FloatSeatInfo &seat : m_seats) {
        count += seat.present ? 1 : 0;
    }
    return qMin(count, 16);
}

QList<QRect> FloatPreviewAutoAdjustMgr::cellTable(int count, int w, int h)
{
    QList<QRect> cells;
    switch (count) {
    case 1:
        cells = grid(1, 1, w, h, w, h);
        break;
    case 2:
        cells = grid(2, 1, w / 2, h, w / 2, h);
        break;
    case 3:
        // The added 1 makes up for rounding: a width of 800 gives 267 per column, 801 in all,
        // where 800 / 3 would give 266 and leave two pixels bare.
        cells = grid(3, 1, (w + 1) / 3, h, (w + 1) / 3, h);
        break;
    case 4:
        // For an odd width the cells are wider than the step: at 801 they are 401 wide and start
        // at 0 and 400, sharing one pixel column and ending exactly at the edge.
        cells = grid(2, 2, (w + 1) / 2, h / 2, w / 2, h / 2);
        break;
    case 5:
    case 6:
        cells = grid(3, 2, (w + 2) / 3, h / 2, (w + 2) / 3, h / 2);
        if (count == 5) {
            // Cell 4 is the top of the third column; at full height it also covers cell 5, which
            // mid() cuts off.
            cells[4].setHeight(h);
        }
        break;
    case 7:
    case 8:
        cells = grid(4, 2, w / 4, h / 2, w / 4, h / 2);
        if (count == 7) {
            cells[6].setHeight(h);
        }
        break;
    case 9:
        cells = grid(3, 3, w / 3, h / 3, w / 3, h / 3);
        break;
    case 10:
    case 11:
    case 12:
        cells = grid(4, 3, w / 4, h / 3, w / 4, h / 3);
        if (count == 10) {
            cells[9].setHeight(h);
        } else if (count == 11) {
            cells[10].setHeight(2 * h / 3);
        }
        break;
    case 13:
    case 14:
    case 15:
    case 16:
        cells = grid(4, 4, w / 4, h / 4, w / 4, h / 4);
        if (count == 13) {
            // With 13 windows the last one takes the 2 x 2 block at the bottom right, whose corner
            // is cell 10. Cells 12 and 13, the top of the last column, become 10 and 11, so that 0
            // to 11 are single cells and 12 is the block.
            const QRect bottomRight = cells[10];
            cells[10] = cells[12];
            cells[11] = cells[13];
            cells[12] = QRect(bottomRight.topLeft(), QSize(w / 2, h / 2));
        } else if (count == 14) {
            cells[13].setHeight(3 * h / 4);
        } else if (count == 15) {
            cells[14].setHeight(h / 2);
        }
        break;
    default:
        break;
    }
    // Only the first n cells are used; an enlarged last cell covers the rest.
    return cells.mid(0, count);
}

QWidget *FloatPreviewAutoAdjustMgr::getSliderFrame()
{
    QWidget *slider = classroomlinks::sliderFrame();
    if (!slider) {
        qInfo().noquote() << "FloatPreviewAutoAdjustMgr::getSliderFrame. Slider Frame is null";
    }
    return slider;
}

void FloatPreviewAutoAdjustMgr::slot_DaleyAutoAdjust()
{
    autoAdjust(1);
}

void FloatPreviewAutoAdjustMgr::autoAdjust(int mode)
{
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::posType :" << mode;
    if (!m_autoAdjust) {
        return;
    }
    QWidget *slider = getSliderFrame();
    if (!slider) {
        return;
    }
    // Present entries without a window count here but are skipped below without using a cell: with
    // three present and one window missing, the table for three is used and its last cell stays
    // empty.
    const int count = presentCount();
    const QList<QRect> table = m_cells.value(count);
    if (table.isEmpty()) {
        qInfo().noquote() << "FloatPreviewAutoAdjustMgr::AutoAdjust_N. Can not find pos list, m_previewList size:"
                          << m_seats.size();
        return;
    }
    qInfo().noquote() << "FloatPreviewAutoAdjustMgr::autoAdjust.actorCnt:" << count;
    // Windows may leave the list while they are moved: walk a copy.
    const QList<FloatSeatInfo> seats = m_seats;
    int j = 0;
    for (const FloatSeatInfo &seat : seats) {
        if (j >= count) {
            break;
        }
        FloatPreviewFrame *window = seat.window.data();
        if (!seat.present || !window) {
            continue;
        }
        QRect rect = table.at(j);
        // The tables are relative to the slider frame, whereas the previews are top-level windows
        // placed in screen coordinates.
        rect.moveTopLeft(slider->mapToGlobal(rect.topLeft()));
        qInfo().noquote() << "FloatPreviewAutoAdjustMgr::autoAdjust.rect:" << rectText(rect);
        window->hideHoverControls();
        if (mode == 2) {
            rect = window->getCenterFixPos(rect, m_height);
        }
        window->moveToSeat(rect, mode);
        // Fetched after the move, which can end in docking the preview back and clearing both.
        const QSharedPointer<PreviewVideoHolder> holder = window->videoHolder();
        if (holder && window->previewFrame()) {
            window->previewFrame()->updateUserState(UserManager::instance()->getUserState(holder->userId()));
        }
        ++j;
    }
}

void FloatPreviewAutoAdjustMgr::readSliderSize(QWidget *slider)
{
    m_width = slider->width();
    m_height = slider->height();
}

void FloatPreviewAutoAdjustMgr::buildTables(int maxCount)
{
    m_cells.clear();
    for (int n = 1; n <= maxCount; ++n) {
        m_cells.insert(n, cellTable(n, m_width, m_height));
    }
}
