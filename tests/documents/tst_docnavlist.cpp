// The teacher's navigation list of the class's documents as the floating
// explore frame shows it: which cards it makes, which is selected, and what
// a click on a card does.
#include "docstestkit.h"
#include "tempappdir.h"

#include "app/appcontexthost.h"
#include "model/clientcontext.h"
#include "app/mainwindow.h"
#include "documents/bars/verticaldocnavlistframe.h"
#include "documents/model/doccontainer.h"
#include "widgets/uiresourcemanager.h"

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

namespace {

// Types 3 and 7 share this maker, so a difference in how their cards behave comes from the type
// number and not from the item class.
DocItem *makeItem(const QString &key, QWidget *content, const QString &path, int type)
{
    return new TestDocItem(key, content, path, type);
}

} // namespace

class TestDocNavList : public QObject
{
    Q_OBJECT

private:
    // Declared ahead of the window and so destroyed after it, since members go in reverse order of
    // declaration.
    std::unique_ptr<TempAppDir> m_app;
    std::unique_ptr<MainWindow> m_mainWindow;
    QWidget m_content;
    std::vector<std::unique_ptr<DocContainer>> m_containers;
    // Points into m_containers without owning anything, so it has to be nulled when they are
    // cleared.
    DocContainer *m_active = nullptr;
    int m_contentMode = 0;
    std::unique_ptr<VerticalDocNavListFrame> m_list;

    // Keys follow the position in the vector: with no containers yet, {3, 7} gives doc0 at
    // /docs/doc0 and doc1 at /docs/doc1.
    void addDocs(const QList<int> &types)
    {
        for (int type : types) {
            const QString key = QStringLiteral("doc%1").arg(m_containers.size());
            m_containers.push_back(
                std::make_unique<DocContainer>(key, &m_content, nullptr, nullptr, QStringLiteral("/docs/") + key, type));
        }
    }

private slots:
    void initTestCase()
    {
        m_app = std::make_unique<TempAppDir>();
        QVERIFY(m_app->writeFile(QStringLiteral("app.ini"), "{\"configServerUrl\":\"http://127.0.0.1:1\"}"));
        QVERIFY(initializeClientContext());
        ClientContext::instance()->setLanguage(QStringLiteral("en"));
        UiResourceManager::instance()->loadUiTables(QStringLiteral("en"));
        // Tips are modal over the main window.
        m_mainWindow = std::make_unique<MainWindow>();
        for (int type : {3, 7}) {
            DocContainer::registerDocKind(type, DocContainer::Bars::None, makeItem);
        }
    }

    void cleanupTestCase()
    {
        // The window goes before the context, the reverse of the order in which they were made.
        m_mainWindow.reset();
        uninitializeClientContext();
    }

    void init()
    {
        m_list = std::make_unique<VerticalDocNavListFrame>();
        m_list->setupUi();
        // The lambdas read the fixture's members when the list calls them, so a test can change
        // the documents, m_active or m_contentMode later without a new hookup.
        m_list->setContainerSource(
            [this] {
                QList<DocContainer *> all;
                for (const auto &container : m_containers) {
                    all << container.get();
                }
                return all;
            },
            [this] { return m_active; });
        m_list->setContentModeSource([this] { return m_contentMode; });
        m_list->resize(210, 600);
    }

    void cleanup()
    {
        // The list goes first because its source hands out raw pointers to the containers cleared
        // next.
        m_list.reset();
        m_containers.clear();
        m_active = nullptr;
        m_contentMode = 0;
    }

    void theActiveDocumentIsSelectedAndCurrent()
    {
        addDocs({3, 3, 3});
        m_active = m_containers[1].get();
        m_list->showDocList();
        QListWidget *list = m_list->listWidget();
        QCOMPARE(list->count(), 3);
        QCOMPARE(list->currentRow(), 1);
        for (int row = 0; row < 3; ++row) {
            QCOMPARE(list->item(row)->isSelected(), row == 1);
            auto *caption = list->itemWidget(list->item(row))->findChild<QLabel *>(QStringLiteral("fileName"));
            QCOMPARE(caption->text(), QStringLiteral("%1.doc%2").arg(row + 1).arg(row));
        }
        // Without a parent the list does not place or show itself.
        QVERIFY(!m_list->isVisible());

        // The three containers still exist; without an active document the list must hold no
        // cards, not three unselected ones.
        m_active = nullptr;
        m_list->showDocList();
        QCOMPARE(list->count(), 0);
    }

    void audioAndVideoWaitForTheVideoToLeaveTheContentArea()
    {
        addDocs({3, 7});
        m_active = m_containers[0].get();
        m_list->show();
        m_list->showDocList();
        // The spies start after the panel is shown and filled, so they count what the two
        // selections below cause.
        QSignalSpy opened(m_list.get(), &POpDocNavList::signal_openDoc);
        QSignalSpy didHide(m_list.get(), &VerticalDocNavListFrame::signal_didHide);
        QSignalSpy hidden(m_list.get(), &POpDocNavList::signal_hide);

        m_contentMode = 1;
        QString tip;
        // Armed before the selection, because setCurrentItem blocks in the tip's own event loop.
        // The timer fires inside that loop, and closing the tip lets the call return.
        QTimer::singleShot(0, this, [&tip] {
            // The tip is modal: read it and close it.
            QTRY_VERIFY(QApplication::activeModalWidget());
            for (QLabel *label : QApplication::activeModalWidget()->findChildren<QLabel *>()) {
                tip += label->text();
            }
            QApplication::activeModalWidget()->close();
        });
        m_list->setCurrentItem(m_list->listWidget()->item(1));
        QVERIFY(tip.contains(QStringLiteral("The video and audio can't play.")));
        QCOMPARE(opened.count(), 0);
        QVERIFY(m_list->isVisible());

        m_contentMode = 0;
        // The same card again, now with mode 0. Totals of one in opened and hidden show that the
        // refused try emitted neither signal, and didHide stays at 0 because this hiding is
        // announced through signal_hide.
        m_list->setCurrentItem(m_list->listWidget()->item(1));
        QCOMPARE(opened.count(), 1);
        QCOMPARE(opened.first().first().toString(), QStringLiteral("/docs/doc1"));
        QVERIFY(!m_list->isVisible());
        QCOMPARE(hidden.count(), 1);
        QCOMPARE(didHide.count(), 0);
    }

    // At a height of 600 three cards need no arrows and four do, so the rows sit on both sides of
    // the limit.
    void arrowsShowFromAsManyCardsAsThePanelHolds_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<bool>("arrows");
        QTest::newRow("3") << 3 << false;
        QTest::newRow("4") << 4 << true;
        QTest::newRow("5") << 5 << true;
    }

    void arrowsShowFromAsManyCardsAsThePanelHolds()
    {
        QFETCH(int, count);
        QFETCH(bool, arrows);
        // The round brackets matter: QVector<int>(4, 3) is four threes, while braces would give
        // the two numbers 4 and 3.
        addDocs(QVector<int>(count, 3).toList());
        m_active = m_containers[0].get();
        // A child of a hidden widget reports isVisible as false, so the arrows can be checked on a
        // shown panel only.
        m_list->show();
        m_list->showDocList();
        QCOMPARE(m_list->height(), 600);
        m_list->sl_showORHidden();
        QCOMPARE(m_list->findChild<QPushButton *>(QStringLiteral("nextBtn"))->isVisible(), arrows);
        QCOMPARE(m_list->findChild<QPushButton *>(QStringLiteral("previousBtn"))->isVisible(), arrows);
    }

    void hidingAHiddenPanelSaysNothing()
    {
        QSignalSpy didHide(m_list.get(), &VerticalDocNavListFrame::signal_didHide);
        m_list->show();
        m_list->hide();
        // Qt sends no further hide event to a widget that is already hidden, so the count stays at
        // 1.
        m_list->hide();
        QCOMPARE(didHide.count(), 1);
    }
};

QTEST_MAIN(TestDocNavList)
#include "tst_docnavlist.moc"
