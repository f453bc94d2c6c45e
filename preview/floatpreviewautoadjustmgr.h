#pragma once

#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QString>

class FloatPreviewFrame;
class QWidget;

// One participant's place in the automatic arrangement: equal by id.
struct FloatSeatInfo
{
    QString id;
    QPointer<FloatPreviewFrame> window;
    bool present = false;

    bool operator==(const FloatSeatInfo &other) const { return id == other.id; }
};

// The process-wide keeper of the floating previews' arrangement over the
// class board's slider frame: either the windows float where the teacher
// drops them, or they sit on the cells of a grid for the number of present
// participants (1 to 16). It holds the ordered seat entries, the cell tables
// and the on/off switch. Created on first use and never deleted. GUI thread
// only.
class FloatPreviewAutoAdjustMgr : public QObject
{
    Q_OBJECT

public:
    static FloatPreviewAutoAdjustMgr *instance();

    // Reads the slider frame's size and rebuilds the tables for 1 to 16
    // windows; the class board calls it after laying the frame out.
    void updateSeatPositions();
    bool isAutoAdjustOn() const { return m_autoAdjust; }
    // Stores the flag without re-arranging.
    void setAutoAdjustFlag(bool on);
    // Switches automatic arrangement on (arranging the windows on their
    // cells) or off (each window shrinks to a centred picture in its cell
    // and floats freely from then on).
    void setIsAutoAdjustOn(bool on);
    void adjustFloatSeatPos(int mode);
    void addFloatSeatInfo(const QString &id, bool present, FloatPreviewFrame *window, bool adjust);
    void removeFloatSeatInfo(FloatPreviewFrame *window);
    void removeFloatSeatInfo(const QString &id);
    // Replaces the entries by the ids of the text (";"-separated, empty
    // parts kept), keeping what is known of each.
    void resetFloatSeatsInfo(const QString &ids, bool adjust);
    void reset();

    const QList<FloatSeatInfo> &seats() const { return m_seats; }
    int presentCount() const;
    // The cells for n windows in slider-frame coordinates; empty without a table.
    QList<QRect> cells(int count) const { return m_cells.value(count); }
    // The table of n windows for a slider frame of width x height.
    static QList<QRect> cellTable(int count, int width, int height);
    // The class board's slider frame, or null (logged).
    static QWidget *getSliderFrame();

public slots:
    void slot_DaleyAutoAdjust();

private:
    FloatPreviewAutoAdjustMgr();

    void autoAdjust(int mode);
    void readSliderSize(QWidget *slider);
    void buildTables(int maxCount);

    bool m_autoAdjust = false;
    QList<FloatSeatInfo> m_seats;
    QMap<int, QList<QRect>> m_cells;
    int m_width = 0;
    int m_height = 0;
};
