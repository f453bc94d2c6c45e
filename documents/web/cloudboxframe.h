#pragma once

#include "widgets/webadapter.h"

#include <QFrame>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWebView;

// The bridge of the cloud drive page, published there as "webAdapter": the
// page opens a document in the class, hides the drive and reports its
// uploads through it; each call becomes a class-wide notification.
class CloudboxWebAdapter : public WebAdapter
{
    Q_OBJECT

public:
    explicit CloudboxWebAdapter(QWebView *view);

    // The upload's document type by its lower-cased name: 2 for a PDF, 12
    // for a Word-like document, 5 for anything else.
    static int uploadDocType(const QString &docName);
    // The string elements of a JSON array text, in order; anything else
    // gives an empty list.
    static QStringList parseBackupList(const QString &backupDocPath);

signals:
    void signal_cloudboxShouldHide();
    void signal_beforeUploadFileSelecting();

public slots:
    void beforeUploadFileSelecting();
    void showCloudbox();
    void hideCloudbox();
    void openOnlineDocument(const QString &docPath, const QString &docName);
    // The drive hides in every case; only a teacher's choice opens the
    // document for the class.
    void openOnlineDocumentWithBackups(const QString &docPath, const QString &docName, const QString &backupDocPath);
    bool cloudboxExpanded();
    void expandCloudbox(bool expanded);
    void onBeforeUploadFile(const QString &docGUID);
    void onUploadFileResult(const QString &jsonInfo);

private:
    bool m_expanded = false;
};

// The frame that shows the cloud drive page beside the teacher's floating
// control bar. The view is made at the first load; a retry from the page's
// error page switches the drive to its other server line.
class CloudBoxFrame : public QFrame
{
    Q_OBJECT

public:
    explicit CloudBoxFrame(QWidget *parent = nullptr);
    ~CloudBoxFrame() override;

    void load(const QString &url);
    // Empties the page when the teacher leaves the class.
    void unload();
    void setCloudboxExpanded(bool expanded);

    QString pageUrl() const { return m_pageUrl; }
    QWebView *view() const { return m_view; }
    CloudboxWebAdapter *adapter() const { return m_adapter; }

signals:
    void signal_cloudboxShouldHide();
    void signal_beforeUploadFileSelecting();

public slots:
    void reload();
    void loadFinished(bool result);

private:
    void createView();

    QString m_pageUrl;
    QWebView *m_view = nullptr;
    QPointer<CloudboxWebAdapter> m_adapter;
};
